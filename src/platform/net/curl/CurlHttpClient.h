#pragma once
// The HTTP client on libcurl's multi interface. One worker thread drives
// every transfer; completions are posted to the main thread of the engine
// that started them. Destroying the client ends the transfers still in
// flight (they complete with "cancelled" if their engine is still there).

#include <memory>

#include "platform/net/Http.h"

namespace lab {

std::shared_ptr<HttpClient> MakeCurlHttpClient(HttpClientSettings settings = {});

}  // namespace lab
