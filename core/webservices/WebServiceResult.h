#pragma once
#include <cstdint>

namespace plenk {

// Result of every web operation.
enum WebServiceResult : std::int32_t {
    ErrorReply = 0,    // the service answered with an error or a negative reply
    Success = 1,       // the request succeeded and the reply was accepted
    Failure = 3,       // no connection, failed request, or an error code other than TOKEN_EXPIRED
    TokenExpired = 4,  // the reply's error code is TOKEN_EXPIRED
};

}  // namespace plenk
