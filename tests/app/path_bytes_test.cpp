// Paths that keep the file system's bytes, UTF-8 or not, and show the
// bytes that are not as U+FFFD.

#include <QUrl>
#include <QtTest>

#include "app/path_bytes.h"

namespace tavrel::test {

// Turns bytes into a QString with PathFromBytes, then checks two readings of it: PathBytes must
// return the exact bytes, and ShownPath the readable text. A data table drives that round trip,
// while the other slots start from plain text and from URLs passed through LocalPathOf.
class PathBytesTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this with the slot of the same name without _data; the column names must match
  // its QFETCH names.
  void bytesSurviveTheRoundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("/tmp/a b.png") << QStringLiteral("/tmp/a b.png");
    QTest::newRow("utf-8") << QByteArray("/tmp/caf\xc3\xa9 \xf0\x9f\x93\xb7.png") << QStringLiteral("/tmp/caf\u00e9 \U0001F4F7.png");
    QTest::newRow("latin-1") << QByteArray("/tmp/caf\xe9 photo.heic") << QStringLiteral("/tmp/caf\uFFFD photo.heic");
    // E2 82 begins a three-byte sequence, yet each stray byte gets its own mark, not one for both.
    QTest::newRow("cut sequence") << QByteArray("a\xe2\x82") << QStringLiteral("a\uFFFD\uFFFD");
    QTest::newRow("lone continuation") << QByteArray("\x80\xbf") << QStringLiteral("\uFFFD\uFFFD");
    // A lax decoder would read C0 AF as 0x2F, a slash that the bytes do not hold.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    // F4 90 80 80 would be U+110000, one past the limit; the x after it must survive.
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80x") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFDx");
    // In rising order no lead byte is followed by a continuation byte, so all 128 are bad.
    QTest::newRow("every high byte") << [] {
      QByteArray all;
      for (int byte = 0x80; byte <= 0xff; ++byte) all += char(byte);
      return all;
    }() << QString(0x80, QChar::ReplacementCharacter);
  }

  void bytesSurviveTheRoundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString path = PathFromBytes(bytes);
    QCOMPARE(PathBytes(path), bytes);
    QCOMPARE(ShownPath(path), shown);
  }

  // Text that never came from bytes goes out as its UTF-8.
  void textGoesOutAsUtf8() {
    QCOMPARE(PathBytes(QStringLiteral("/tmp/\u00e9t\u00e9.png")), QByteArray("/tmp/\xc3\xa9t\xc3\xa9.png"));
  }

  // A file manager's URL of a file whose name is not UTF-8.
  void localPathOfUrlKeepsItsBytes() {
    // %E9 alone is not valid UTF-8, while %20 is an ordinary space.
    const QUrl url = QUrl::fromEncoded("file:///tmp/caf%E9%20photo.heic");
    QCOMPARE(PathBytes(LocalPathOf(url)), QByteArray("/tmp/caf\xe9 photo.heic"));
    QCOMPARE(ShownFileName(LocalPathOf(url)), QStringLiteral("caf\uFFFD photo.heic"));
    // Here # and % belong to the name and must not act as fragment or escape.
    QCOMPARE(PathBytes(LocalPathOf(QUrl::fromLocalFile(QStringLiteral("/tmp/\u00e9 #1%.png")))), QByteArray("/tmp/\xc3\xa9 #1%.png"));
    QVERIFY(LocalPathOf(QUrl(QStringLiteral("https://example.org/a.png"))).isEmpty());
  }
};

}  // namespace tavrel::test

QTEST_MAIN(tavrel::test::PathBytesTest)
#include "path_bytes_test.moc"
