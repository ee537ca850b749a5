/*
 * Registers an object as Qt's handler for one URL scheme and collects the opened URLs until its
 * destructor unregisters it.
 */
#include "desktop/support/url_catcher.h"

#include <QDesktopServices>

namespace ov::test {

url_catcher::url_catcher(const QString& scheme) : scheme_(scheme) {
  QDesktopServices::setUrlHandler(scheme_, this, "open");
}

url_catcher::~url_catcher() { QDesktopServices::unsetUrlHandler(scheme_); }

void url_catcher::open(const QUrl& url) { urls.push_back(url); }

}  // namespace ov::test
