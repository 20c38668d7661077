// fontconfig keeps its configuration for the life of the process and Mesa's
// GL driver keeps its own state; neither is ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa.so\n";
}
