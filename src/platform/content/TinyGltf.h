#pragma once
// The glTF reader (tinygltf), built into the player from its header over
// RapidJSON: the packaged library reads through nlohmann's JSON tree,
// which cost most of a model's import (RapidJSON's takes well under half
// the time). Numbers are read to full precision, as strtod reads them, so
// that a model imports to the same floats either way. Pictures come
// through the importer's own loader; nothing is ever written.
#define TINYGLTF_USE_RAPIDJSON
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_INCLUDE_RAPIDJSON
#ifndef RAPIDJSON_PARSE_DEFAULT_FLAGS
#define RAPIDJSON_PARSE_DEFAULT_FLAGS kParseFullPrecisionFlag
#endif
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/rapidjson.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <tiny_gltf.h>
