#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ov::test {

// Catches what the program hands the desktop's default handlers for one URL
// scheme ("file", "https"), for as long as it lives.
class url_catcher final : public QObject {
  Q_OBJECT

 public:
  explicit url_catcher(const QString& scheme);
  ~url_catcher() override;

  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url);

 private:
  QString scheme_;
};

}  // namespace ov::test
