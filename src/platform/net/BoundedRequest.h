#pragma once
// A synchronous request whose body may not pass a bound: past it the request ends at once (the rest is never
// read) with the platform's "data length exceeds maximum" error.
#include "platform/net/UrlConnection.h"

// The error code of a body that passed its bound.
inline constexpr int kUrlErrorDataLengthExceedsMaximum = -1103;

// As UrlConnection::sendSynchronousRequest, with the body bounded to `maximumBytes`.
QByteArray sendBoundedSynchronousRequest(const UrlRequest& request, qint64 maximumBytes, UrlResponse* response,
                                         UrlError* error);
