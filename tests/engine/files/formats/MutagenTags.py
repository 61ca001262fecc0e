"""Tags real audio files through python3-mutagen, and dumps what mutagen reads of them.

    MutagenTags.py tag FILE COVER   writes a rich set of tags (and COVER as the front cover)
    MutagenTags.py dump FILE        prints every tag value, one per line, pictures as digests

The tests of the audio files use it as the independent writer and reader of real files.
"""

import base64
import hashlib
import sys

import mutagen
from mutagen import apev2, id3, mp4
from mutagen.flac import FLAC, Picture

TEXT = {
    "title": "Original Title",
    "artist": "Artist",
    "album": "Album",
    "albumartist": "Album Artist",
    "composer": "Composer",
    "genre": "Genre",
    "date": "2004-05-03",
    "comment": "A comment",
    "lyrics": "Some lyrics",
    "grouping": "Grouping",
    "titlesort": "Title, Sort",
    "artistsort": "Artist, Sort",
    "albumsort": "Album, Sort",
    "albumartistsort": "Album Artist, Sort",
    "composersort": "Composer, Sort",
    "isrc": "USRC17607839",
    "mb_album": "11111111-2222-3333-4444-555555555555",
    "mb_track": "66666666-7777-8888-9999-000000000000",
}
GAIN = {
    "replaygain_track_gain": "-3.10 dB",
    "replaygain_track_peak": "0.98765432",
    "replaygain_album_gain": "-4.20 dB",
    "replaygain_album_peak": "0.99000000",
}


def id3_frames(cover):
    t = TEXT
    enc = 3
    frames = [
        id3.TIT2(encoding=enc, text=t["title"]),
        id3.TPE1(encoding=enc, text=t["artist"]),
        id3.TALB(encoding=enc, text=t["album"]),
        id3.TPE2(encoding=enc, text=t["albumartist"]),
        id3.TCOM(encoding=enc, text=t["composer"]),
        id3.TCON(encoding=enc, text=t["genre"]),
        id3.TDRC(encoding=enc, text=t["date"]),
        id3.COMM(encoding=enc, lang="eng", desc="", text=t["comment"]),
        id3.USLT(encoding=enc, lang="eng", desc="", text=t["lyrics"]),
        id3.TIT1(encoding=enc, text=t["grouping"]),
        id3.TSOT(encoding=enc, text=t["titlesort"]),
        id3.TSOP(encoding=enc, text=t["artistsort"]),
        id3.TSOA(encoding=enc, text=t["albumsort"]),
        id3.TSO2(encoding=enc, text=t["albumartistsort"]),
        id3.TSOC(encoding=enc, text=t["composersort"]),
        id3.TSRC(encoding=enc, text=t["isrc"]),
        id3.TRCK(encoding=enc, text="3/12"),
        id3.TPOS(encoding=enc, text="1/2"),
        id3.TBPM(encoding=enc, text="120"),
        id3.TCMP(encoding=enc, text="1"),
        id3.POPM(email="", rating=196),
        id3.TXXX(encoding=enc, desc="MusicBrainz Album Id", text=t["mb_album"]),
        id3.TXXX(encoding=enc, desc="MusicBrainz Track Id", text=t["mb_track"]),
        id3.TXXX(encoding=enc, desc="Unmapped", text="kept as it is"),
        id3.APIC(encoding=enc, mime="image/png", type=3, desc="Front", data=cover),
    ]
    for key, value in GAIN.items():
        frames.append(id3.TXXX(encoding=enc, desc=key, text=value))
    return frames


def vorbis_fields():
    t = TEXT
    fields = {
        "TITLE": t["title"], "ARTIST": t["artist"], "ALBUM": t["album"], "ALBUMARTIST": t["albumartist"],
        "COMPOSER": t["composer"], "GENRE": t["genre"], "DATE": t["date"], "DESCRIPTION": t["comment"],
        "LYRICS": t["lyrics"], "GROUPING": t["grouping"], "TITLESORT": t["titlesort"],
        "ARTISTSORT": t["artistsort"], "ALBUMTITLESORT": t["albumsort"],
        "ALBUMARTISTSORT": t["albumartistsort"], "COMPOSERSORT": t["composersort"], "ISRC": t["isrc"],
        "MUSICBRAINZ_ALBUMID": t["mb_album"], "MUSICBRAINZ_TRACKID": t["mb_track"],
        "TRACKNUMBER": "3", "TRACKTOTAL": "12", "DISCNUMBER": "1", "DISCTOTAL": "2", "BPM": "120",
        "COMPILATION": "1", "RATING": "196", "UNMAPPED": "kept as it is",
        "REPLAYGAIN_REFERENCE_LOUDNESS": "89.0 dB",
    }
    fields.update({key.upper(): value for key, value in GAIN.items()})
    return fields


def flac_picture(cover):
    picture = Picture()
    picture.type = 3
    picture.mime = "image/png"
    picture.desc = "Front"
    picture.width = 1
    picture.height = 1
    picture.depth = 8
    picture.data = cover
    return picture


def ape_items(cover):
    t = TEXT
    items = {
        "Title": t["title"], "Artist": t["artist"], "Album": t["album"], "Album Artist": t["albumartist"],
        "Composer": t["composer"], "Genre": t["genre"], "Year": t["date"], "Comment": t["comment"],
        "Lyrics": t["lyrics"], "Grouping": t["grouping"], "Track": "3/12", "Disc": "1/2", "BPM": "120",
        "Compilation": "1", "ISRC": t["isrc"], "MUSICBRAINZ_ALBUMID": t["mb_album"],
        "MUSICBRAINZ_TRACKID": t["mb_track"], "Unmapped": "kept as it is",
        "REPLAYGAIN_REFERENCE_LOUDNESS": "89.0 dB",
    }
    items.update({key.upper(): value for key, value in GAIN.items()})
    return items


def tag(path, cover_path):
    with open(cover_path, "rb") as f:
        cover = f.read()
    audio = mutagen.File(path)
    if audio is None:
        raise SystemExit("mutagen does not know " + path)
    kind = type(audio).__name__
    if kind == "MP4":
        t = TEXT
        if audio.tags is None:
            audio.add_tags()
        tags = audio.tags
        tags.update({
            "\xa9nam": [t["title"]], "\xa9ART": [t["artist"]], "\xa9alb": [t["album"]], "aART": [t["albumartist"]],
            "\xa9wrt": [t["composer"]], "\xa9gen": [t["genre"]], "\xa9day": [t["date"]], "\xa9cmt": [t["comment"]],
            "\xa9lyr": [t["lyrics"]], "\xa9grp": [t["grouping"]], "sonm": [t["titlesort"]], "soar": [t["artistsort"]],
            "soal": [t["albumsort"]], "soaa": [t["albumartistsort"]], "soco": [t["composersort"]],
            "trkn": [(3, 12)], "disk": [(1, 2)], "tmpo": [120], "cpil": True,
            "covr": [mp4.MP4Cover(cover, imageformat=mp4.MP4Cover.FORMAT_PNG)],
        })
        freeform = {"MusicBrainz Album Id": t["mb_album"], "MusicBrainz Track Id": t["mb_track"],
                    "Unmapped": "kept as it is", "replaygain_reference_loudness": "89.0 dB"}
        freeform.update(GAIN)
        for key, value in freeform.items():
            tags["----:com.apple.iTunes:" + key] = [mp4.MP4FreeForm(value.encode("utf-8"))]
        audio.save()
    elif kind in ("FLAC", "OggFLAC", "OggVorbis", "OggOpus", "OggSpeex"):
        if audio.tags is None:
            audio.add_tags()
        for key, value in vorbis_fields().items():
            audio.tags[key] = [value]
        if kind == "FLAC":
            audio.add_picture(flac_picture(cover))
        else:
            audio.tags["METADATA_BLOCK_PICTURE"] = [base64.b64encode(flac_picture(cover).write()).decode("ascii")]
        audio.save()
    elif kind in ("MonkeysAudio", "Musepack", "WavPack"):
        if audio.tags is None:
            audio.add_tags()
        for key, value in ape_items(cover).items():
            audio.tags[key] = value
        audio.tags["Cover Art (Front)"] = apev2.APEValue(b"cover.png\x00" + cover, apev2.BINARY)
        audio.save()
    else:
        # ID3v2: MP3 (as version 2.3, with an ID3v1 tag), True Audio, AIFF, WAVE, DSF, DSDIFF.
        if audio.tags is None:
            audio.add_tags()
        for frame in id3_frames(cover):
            audio.tags.add(frame)
        if kind == "MP3":
            audio.save(v2_version=3, v1=2)
        else:
            audio.save()


def digest(data):
    return hashlib.sha1(data).hexdigest()[:16]


def picture_line(prefix, p):
    return "%s type=%d mime=%s desc=%s sha=%s" % (prefix, p.type, p.mime, p.desc, digest(p.data))


def dump(path):
    audio = mutagen.File(path)
    lines = []
    tags = audio.tags
    kind = type(audio).__name__
    if isinstance(tags, id3.ID3):
        lines.append("id3v2.%d" % tags.version[1])
        for frame in tags.values():
            if isinstance(frame, id3.APIC):
                lines.append(picture_line("APIC", frame))
            elif isinstance(frame, id3.POPM):
                lines.append("%s=%d" % (frame.HashKey, frame.rating))
            else:
                text = getattr(frame, "text", str(frame))
                text = text if isinstance(text, str) else "/".join(str(t) for t in text)
                lines.append("%s=%s" % (frame.HashKey, text))
    elif isinstance(tags, mp4.MP4Tags):
        for key, values in tags.items():
            for value in values if isinstance(values, list) else [values]:
                if isinstance(value, mp4.MP4Cover):
                    lines.append("%s format=%d sha=%s" % (key, value.imageformat, digest(bytes(value))))
                elif isinstance(value, bytes):
                    lines.append("%s=%s" % (key, value.decode("utf-8")))
                else:
                    lines.append("%s=%s" % (key, value))
    elif isinstance(tags, apev2.APEv2):
        for key, value in tags.items():
            if value.kind == apev2.BINARY:
                lines.append("ape %s binary sha=%s" % (key, digest(bytes(value))))
            else:
                lines.append("ape %s=%s" % (key, str(value)))
    elif tags is not None:
        for key, value in tags:
            if key.upper() == "METADATA_BLOCK_PICTURE":
                lines.append(picture_line("comment picture", Picture(base64.b64decode(value))))
            else:
                lines.append("comment %s=%s" % (key.upper(), value))
    if kind == "FLAC":
        for p in audio.pictures:
            lines.append(picture_line("block picture", p))
    with open(path, "rb") as f:
        f.seek(0, 2)
        if f.tell() >= 128:
            f.seek(-128, 2)
            last = f.read(128)
            if last[:3] == b"TAG":
                lines.append("id3v1 title=%s" % last[3:33].rstrip(b"\x00 ").decode("latin-1"))
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    if sys.argv[1] == "tag":
        tag(sys.argv[2], sys.argv[3])
    else:
        dump(sys.argv[2])
