// The window's batch plans its files as the command line does: two
// pictures of one name become x.pdb and "x (2).pdb" in the order given, a
// picture that fails takes no name, and the kept drawing stays kept.

#include <QImage>
#include <QtTest>

#include <filesystem>

#include "app/batch_conversion.h"
#include "app/path_bytes.h"
#include "palm/document_reader.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

class BatchConversionTest : public QObject {
  Q_OBJECT

  // A small picture at `name` below the test's folder; its path.
  QString Picture(const std::string& name, Qt::GlobalColor color) {
    const std::filesystem::path path = m_folder / name;
    std::filesystem::create_directories(path.parent_path());
    QImage image(48, 40, QImage::Format_RGB32);
    image.fill(color);
    image.save(QString::fromStdString(path.string()), "PNG");
    return QString::fromStdString(path.string());
  }

  // Runs the batch into out/ as the window does, writing each document
  // under its planned name; the document names found there by file.
  QMap<QString, QString> RunInto(std::vector<BatchJob>& jobs) {
    RunBatch(
        jobs, [](const CConversionState& state, BatchJob& job) { return state.WriteDrawingFile(PathBytesString(job.target), job.name); },
        [](int, const QString&) { return true; });
    QMap<QString, QString> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "out")) {
      DocumentContents contents;
      if (ReadDrawingDocumentFile(entry.path().string(), contents))
        names[QString::fromStdString(entry.path().filename().string())] = QString::fromStdString(contents.documentName);
    }
    return names;
  }

  CTempFolder m_folder;

 private slots:
  void picturesOfOneNameAreNumberedInTheOrderGiven() {
    std::filesystem::create_directories(m_folder / "out");
    const QString out = QString::fromStdString((m_folder / "out").string());
    const QStringList pictures{Picture("a/x.png", Qt::red), Picture("b/x.png", Qt::blue)};
    std::vector<BatchJob> jobs = PlanIntoFolder(pictures, out);
    QCOMPARE(jobs[1].target, out + QStringLiteral("/x (2).pdb"));
    const QMap<QString, QString> names = RunInto(jobs);
    QCOMPARE(names, (QMap<QString, QString>{{QStringLiteral("x.pdb"), QStringLiteral("x")},
                                            {QStringLiteral("x (2).pdb"), QStringLiteral("x 2")}}));
    const BatchReport report = ReportBatch(jobs, QStringLiteral("into out"), false);
    QCOMPARE(report.text, QStringLiteral("All 2 pictures went into out.\n\nNamed apart:\nx.png: named \"x 2\" on the "
                                         "handheld, as another picture of this run is named \"x\""));
  }

  void aPictureThatFailsTakesNoName() {
    std::filesystem::create_directories(m_folder / "out");
    const QString out = QString::fromStdString((m_folder / "out").string());
    WriteFileBytes(m_folder / "a/y.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00});  // a JPEG cut short
    const QStringList pictures{QString::fromStdString((m_folder / "a/y.jpg").string()), Picture("b/y.png", Qt::green)};
    std::vector<BatchJob> jobs = PlanIntoFolder(pictures, out);
    QCOMPARE(RunInto(jobs), (QMap<QString, QString>{{QStringLiteral("y.pdb"), QStringLiteral("y")}}));
    QVERIFY(!jobs[0].failure.isEmpty());
    QVERIFY(jobs[1].done);
  }

  // A drawing the user chose to keep holds its name: the next picture of
  // that name does not take it.
  void aKeptDrawingKeepsItsName() {
    std::filesystem::create_directories(m_folder / "out");
    const QString out = QString::fromStdString((m_folder / "out").string());
    WriteFileBytes(m_folder / "out/z.pdb", {'o', 'l', 'd'});
    const QStringList pictures{Picture("a/z.png", Qt::red), Picture("b/z.png", Qt::blue)};
    std::vector<BatchJob> jobs = PlanIntoFolder(pictures, out);
    jobs[0].failure = QStringLiteral("kept the drawing already there");
    QCOMPARE(RunInto(jobs), (QMap<QString, QString>{{QStringLiteral("z (2).pdb"), QStringLiteral("z 2")}}));
    QCOMPARE(ReadFileBytes(m_folder / "out/z.pdb"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }

  void cleanup() { std::filesystem::remove_all(m_folder / "out"); }
};

}  // namespace tavrel::test

QTEST_MAIN(tavrel::test::BatchConversionTest)
#include "batch_conversion_test.moc"
