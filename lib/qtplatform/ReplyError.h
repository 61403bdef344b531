#pragma once

#include "qtplatform/IHttpQuery.h"

#include <QNetworkReply>

// The program's code for the error of a Qt network reply; every Qt error
// without a code of its own is UnknownNetworkError.
IHttpQuery::Error toHttpQueryError(QNetworkReply::NetworkError error);
