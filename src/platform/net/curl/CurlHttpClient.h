#pragma once
// The HTTP client on libcurl's multi interface. One worker thread drives
// every transfer; a body's MD5 digest and its file are fed on two threads
// of their own as the bytes arrive, so that the transfer only receives.
// Completions are posted to the main thread of the engine that started
// them, once the digest and the file are done. Destroying the client ends the transfers still in
// flight (they complete with "cancelled" if their engine is still there).

#include <memory>

#include "platform/net/Http.h"

namespace lab {

std::shared_ptr<HttpClient> MakeCurlHttpClient(HttpClientSettings settings = {});

}  // namespace lab
