// Leaks inside the codec libraries, out of our reach, that the leak check of this binary ignores.
// One list per binary: add further libraries' entries here.
//
// libvorbisenc 1.3.7 loses two blocks of its 5.1 set-up in vorbis_encode_setup_init, whatever the
// caller clears afterwards (a bare vorbis_encode_init_vbr with six channels, then vorbis_info_clear,
// shows it); other channel counts lose nothing.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:vorbis_encode_setup_init\n";
}
