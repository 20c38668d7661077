// fontconfig 2.14 loses a few hundred bytes while parsing its configuration
// on the first font match (reproducible with fontconfig alone, and FcFini
// does not return them). Not ours: tell LeakSanitizer to ignore it.

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
