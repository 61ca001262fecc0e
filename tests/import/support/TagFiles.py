"""Tags audio files through python3-mutagen, for the import tests and the import benchmark.

    TagFiles.py SPEC

SPEC is a JSON file holding a list of files to tag:
    {"path": FILE, "tags": {FIELD: TEXT, ...}, "pictures": [{"file": IMAGE, "type": N, "description": TEXT}]}
Fields are named as in Xiph comments (TITLE, ARTIST, ALBUMARTIST, TRACKNUMBER, DESCRIPTION, ...); FLAC and
Ogg files get Xiph comments, WavPack files an APEv2 tag, MP3 and WAVE files an ID3v2 tag. Tags that the
file had before are replaced.
"""

import base64
import json
import sys

import mutagen
from mutagen import apev2, id3
from mutagen.flac import Picture

ID3_TEXT_FRAMES = {
    "TITLE": id3.TIT2, "ARTIST": id3.TPE1, "ALBUM": id3.TALB, "ALBUMARTIST": id3.TPE2, "COMPOSER": id3.TCOM,
    "GENRE": id3.TCON, "DATE": id3.TDRC, "GROUPING": id3.TIT1, "TITLESORT": id3.TSOT, "ARTISTSORT": id3.TSOP,
    "ALBUMTITLESORT": id3.TSOA, "ALBUMARTISTSORT": id3.TSO2, "COMPOSERSORT": id3.TSOC, "ISRC": id3.TSRC,
    "BPM": id3.TBPM, "COMPILATION": id3.TCMP,
}


def picture_bytes(picture):
    with open(picture["file"], "rb") as f:
        return f.read()


def mime_of(data):
    return "image/png" if data[:4] == b"\x89PNG" else "image/jpeg"


def flac_picture(picture):
    block = Picture()
    block.data = picture_bytes(picture)
    block.type = picture.get("type", 3)
    block.mime = mime_of(block.data)
    block.desc = picture.get("description", "")
    return block


def number_with_total(tags, number, total):
    text = tags.get(number, "")
    if total in tags:
        text += "/" + tags[total]
    return text


def id3_frames(tags, pictures):
    frames = []
    for field, value in tags.items():
        if field in ID3_TEXT_FRAMES:
            frames.append(ID3_TEXT_FRAMES[field](encoding=3, text=value))
        elif field == "DESCRIPTION":
            frames.append(id3.COMM(encoding=3, lang="eng", desc="", text=value))
        elif field == "LYRICS":
            frames.append(id3.USLT(encoding=3, lang="eng", desc="", text=value))
        elif field.startswith("REPLAYGAIN_"):
            frames.append(id3.TXXX(encoding=3, desc=field.lower(), text=value))
    if "TRACKNUMBER" in tags:
        frames.append(id3.TRCK(encoding=3, text=number_with_total(tags, "TRACKNUMBER", "TRACKTOTAL")))
    if "DISCNUMBER" in tags:
        frames.append(id3.TPOS(encoding=3, text=number_with_total(tags, "DISCNUMBER", "DISCTOTAL")))
    for picture in pictures:
        data = picture_bytes(picture)
        frames.append(id3.APIC(encoding=3, mime=mime_of(data), type=picture.get("type", 3),
                               desc=picture.get("description", ""), data=data))
    return frames


def tag(entry):
    path = entry["path"]
    tags = entry.get("tags", {})
    pictures = entry.get("pictures", [])
    audio = mutagen.File(path)
    if audio is None:
        raise SystemExit("mutagen does not know " + path)
    kind = type(audio).__name__
    if audio.tags is not None:
        audio.delete()
        audio = mutagen.File(path)
    if kind in ("FLAC", "OggVorbis", "OggOpus"):
        if audio.tags is None:
            audio.add_tags()
        for field, value in tags.items():
            audio.tags[field] = [value]
        if kind == "FLAC":
            audio.clear_pictures()
            for picture in pictures:
                audio.add_picture(flac_picture(picture))
        elif pictures:
            audio.tags["METADATA_BLOCK_PICTURE"] = [
                base64.b64encode(flac_picture(picture).write()).decode("ascii") for picture in pictures]
        audio.save()
    elif kind == "WavPack":
        if audio.tags is None:
            audio.add_tags()
        for field, value in tags.items():
            audio.tags[field] = value
        for picture in pictures:
            key = "Cover Art (Back)" if picture.get("type", 3) == 4 else "Cover Art (Front)"
            audio.tags[key] = apev2.APEValue(b"cover\x00" + picture_bytes(picture), apev2.BINARY)
        audio.save()
    else:
        if audio.tags is None:
            audio.add_tags()
        for frame in id3_frames(tags, pictures):
            audio.tags.add(frame)
        audio.save()


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        for entry in json.load(f):
            tag(entry)
