// The one translation unit that holds the glTF reader's implementation.
#define TINYGLTF_IMPLEMENTATION
#include "platform/content/TinyGltf.h"
