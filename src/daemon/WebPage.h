#pragma once
// The service's web page: plain HTML, CSS and JavaScript compiled into the
// program (Qt resources under :/web), served under "/" and "/static/"
// without a token (the page asks for one and sends it with every API
// request). Every file goes out with a strict Content-Security-Policy: no
// inline script or style, nothing from anywhere but the service.
//
// Pure lookups; any thread.

#include <string>

#include "HttpServer.h"

namespace lumeno {

extern const char *const kWebContentSecurityPolicy;

// The resource and media type for a request path ("/" is the page itself;
// "/static/NAME" the files beside it, names of letters, digits, '.', '-'
// and '_' in folders of the same). False for anything else.
bool WebResourceOf(const std::string &path, std::string &resource, std::string &contentType);

// The answer to GET `path`: the file with its headers, or 404.
THttpResponse WebPageResponse(const std::string &path);

} // namespace lumeno
