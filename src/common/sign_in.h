#pragma once

#include <QNetworkRequest>
#include <QUrl>

namespace tavrolin {

// Sign-in by the user info of a server address ("https://name:password@host:port"). Qt would
// send those credentials only after a 401 challenge, which costs every request a second round
// trip and makes a save send its whole body twice. So the request carries them from the start
// as a Basic Authorization header, and its URL loses the user info so that Qt neither retries
// with the same credentials nor keeps them anywhere. Returns true when credentials were given.
bool signRequest(QNetworkRequest& request);

// `url` without its password, for any text that might be shown or kept.
QString withoutPassword(const QString& url);

}  // namespace tavrolin
