/*
 * Checks how JSON messages between two peers become file frames, and how a file name sent by a
 * peer becomes a path on disk. The parsing tests feed raw bytes to the reader and look at the
 * frame, or at whether an error text came instead, and one passes the writers' output back through
 * the reader. The name tests follow a received file: its name is cleaned and cut, a free target is
 * chosen, and the data goes to a partial file that is renamed last. Qt Test runs a test once per
 * row of its "_data" partner.
 */
#include "remote/channels/file_transfer_frames.h"

#include <QTemporaryDir>
#include <QTest>

#include <QFile>
#include <QFileInfo>

using namespace lumo;

// Table values travel as QVariant, so the enum needs a metatype to be a column. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(lumo::FileFrame::Type)

class TestFileTransferFrames final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framesAreRead_data();
    void framesAreRead();
    void badFramesAreRejected_data();
    void badFramesAreRejected();
    void writtenFramesReadBack();
    void hostileNamesBecomeSafe_data();
    void hostileNamesBecomeSafe();
    void longNamesFitTheFileSystem_data();
    void longNamesFitTheFileSystem();
    void existingFilesAreNeverTargets_data();
    void existingFilesAreNeverTargets();
    void sizesAreShown_data();
    void sizesAreShown();
};

void TestFileTransferFrames::framesAreRead_data()
{
    // Each row must stream its values in this order and with these types, or Qt Test stops on a
    // type mismatch. Hence qint64(12), since a bare 12 is an int, and QByteArray around the
    // messages, since a plain literal is stored as a QString.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<FileFrame::Type>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("data");

    using T = FileFrame::Type;
    QTest::newRow("offer") << QByteArray(R"({"type":"file-offer","id":"a","name":"x.txt","size":12})") << T::offer
                           << "a"
                           << "x.txt" << qint64(12) << false << QByteArray();
    // A missing name gives the fallback "dosya.bin". The same fallback shows up below for
    // decisions, chunks and other messages that carry no name, so it does not mean that a file is
    // on offer.
    QTest::newRow("offer without name") << QByteArray(R"({"type":"file-offer","id":"a","size":1})") << T::offer << "a"
                                        << "dosya.bin" << qint64(1) << false << QByteArray();
    QTest::newRow("fractional size truncated")
        << QByteArray(R"({"type":"fileStart","id":"a","name":"n","size":3.9})") << T::start << "a"
        << "n" << qint64(3) << false << QByteArray();
    // A size of -5 comes out as -1, not as 0, because 0 is already what a size that is not a
    // number gives.
    QTest::newRow("negative size fails every check")
        << QByteArray(R"({"type":"fileStart","id":"a","name":"n","size":-5})") << T::start << "a"
        << "n" << qint64(-1) << false << QByteArray();
    // 1e300 is far beyond qint64, and casting such a double straight to an integer is undefined in
    // C++. The reader has to compare with the range first and settle on the largest value.
    QTest::newRow("huge size clamped, not wrapped")
        << QByteArray(R"({"type":"file-offer","id":"a","name":"n","size":1e300})") << T::offer << "a"
        << "n" << std::numeric_limits<qint64>::max() << false << QByteArray();
    QTest::newRow("size as text counts as none")
        << QByteArray(R"({"type":"file-offer","id":"a","name":"n","size":"99"})") << T::offer << "a"
        << "n" << qint64(0) << false << QByteArray();
    QTest::newRow("accepted true") << QByteArray(R"({"type":"file-decision","id":"a","accepted":true})") << T::decision
                                   << "a"
                                   << "dosya.bin" << qint64(0) << true << QByteArray();
    // Only the JSON value true is consent. The text "true" must not be converted, or a sloppy peer
    // would start a transfer that nobody accepted.
    QTest::newRow("accepted as text is a refusal")
        << QByteArray(R"({"type":"file-decision","id":"a","accepted":"true"})") << T::decision << "a"
        << "dosya.bin" << qint64(0) << false << QByteArray();
    // "aGk=" is the Base64 form of "hi", so the frame holds the decoded bytes and not the text of
    // the message.
    QTest::newRow("chunk") << QByteArray(R"({"type":"fileChunk","id":"a","index":0,"data":"aGk="})") << T::chunk << "a"
                           << "dosya.bin" << qint64(0) << false << QByteArray("hi");
    // Chunks other than in this program's own layout are read as any JSON reader reads them.
    QTest::newRow("chunk with an escaped id")
        << QByteArray(R"({"type":"fileChunk","id":"a\u0062","index":0,"data":"aGk="})") << T::chunk << "ab"
        << "dosya.bin" << qint64(0) << false << QByteArray("hi");
    // The bytes C5 9F are the letter ş in UTF-8. The id has to be decoded as UTF-8, because a
    // reader that took it byte by byte would return two characters.
    QTest::newRow("chunk with a non-ASCII id")
        << QByteArray("{\"type\":\"fileChunk\",\"id\":\"\xC5\x9F\",\"index\":0,\"data\":\"aGk=\"}") << T::chunk
        << QString::fromUtf8("\xC5\x9F") << "dosya.bin" << qint64(0) << false << QByteArray("hi");
    // JSON allows a slash to be written as \/, and the slash is also a Base64 letter. The escape
    // must be undone before decoding: Pz\/A becomes Pz/A, which is the bytes 3F 3F C0.
    QTest::newRow("chunk with an escaped slash in its data")
        << QByteArray(R"({"type":"fileChunk","id":"a","index":0,"data":"Pz\/A"})") << T::chunk << "a"
        << "dosya.bin" << qint64(0) << false << QByteArray::fromBase64("Pz/A");
    QTest::newRow("chunk with spaces") << QByteArray(
                                              R"({ "type": "fileChunk", "id": "a", "index": 0, "data": "aGk=" })")
                                       << T::chunk << "a"
                                       << "dosya.bin" << qint64(0) << false << QByteArray("hi");
    QTest::newRow("chunk with its fields in another order")
        << QByteArray(R"({"type":"fileChunk","data":"aGk=","index":0,"id":"a"})") << T::chunk << "a"
        << "dosya.bin" << qint64(0) << false << QByteArray("hi");
    // The index is not among the compared columns. The row only shows that a negative one does not
    // make the reader reject the chunk.
    QTest::newRow("chunk with a negative index")
        << QByteArray(R"({"type":"fileChunk","id":"a","index":-1,"data":"aGk="})") << T::chunk << "a"
        << "dosya.bin" << qint64(0) << false << QByteArray("hi");
    QTest::newRow("chunk with empty data")
        << QByteArray(R"({"type":"fileChunk","id":"a","index":7,"data":""})") << T::chunk << "a"
        << "dosya.bin" << qint64(0) << false << QByteArray();
    // A chunk without data is read like one with empty data, so the reader leaves it to its caller
    // to decide what an empty chunk means.
    QTest::newRow("chunk without data") << QByteArray(R"({"type":"fileChunk","id":"a","index":0})") << T::chunk << "a"
                                        << "dosya.bin" << qint64(0) << false << QByteArray();
    QTest::newRow("end") << QByteArray(R"({"type":"fileEnd","id":"a"})") << T::end << "a"
                         << "dosya.bin" << qint64(0) << false << QByteArray();
    QTest::newRow("clipboard announcement")
        << QByteArray(R"({"type":"file-clipboard-set","name":"c.pdf","size":1536})") << T::clipboardSet << ""
        << "c.pdf" << qint64(1536) << false << QByteArray();
    QTest::newRow("paste request") << QByteArray(R"({"type":"file-clipboard-paste-request"})") << T::pasteRequest << ""
                                   << "dosya.bin" << qint64(0) << false << QByteArray();
}

void TestFileTransferFrames::framesAreRead()
{
    QFETCH(QByteArray, message);
    QString error;
    // Each row is parsed twice, once marked as a text message and once as a binary one, and both
    // must give the same frame.
    for (const bool binary : {false, true}) {
        const std::optional<FileFrame> frame = parseFileFrame(message, binary, &error);
        // A failed check returns from the test here, so the empty optional is not dereferenced
        // below.
        QVERIFY2(frame.has_value(), qPrintable(error));
        QTEST(frame->type, "type");
        QTEST(frame->id, "id");
        QTEST(frame->name, "name");
        QTEST(frame->size, "size");
        QTEST(frame->accepted, "accepted");
        QTEST(frame->data, "data");
    }
}

void TestFileTransferFrames::badFramesAreRejected_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("reported"); // false: ignored without a word

    QTest::newRow("not JSON") << QByteArray("{oops") << true;
    QTest::newRow("not an object") << QByteArray("[1,2]") << true;
    // C3 opens a two-byte UTF-8 character and needs a byte from 80 to BF after it, but 28 is a
    // plain "(".
    QTest::newRow("malformed UTF-8") << QByteArray("{\"type\":\"fileEnd\",\"id\":\"\xC3\x28\"}") << true;
    QTest::newRow("bad Base64") << QByteArray(R"({"type":"fileChunk","id":"a","data":"@@@"})") << true;
    // By default QByteArray::fromBase64 skips characters outside its alphabet, so "aG k=" would
    // quietly decode to "hi". The reader has to be strict to notice the space.
    QTest::newRow("bad Base64 in a well-laid-out chunk")
        << QByteArray(R"({"type":"fileChunk","id":"a","index":0,"data":"aG k="})") << true;
    // The message ends in a quote and a brace just as a good chunk does. A reader that checked
    // only its start and its last characters would take the text between as data.
    QTest::newRow("text after a chunk") << QByteArray(R"({"type":"fileChunk","id":"a","index":0,"data":"aGk="} "})")
                                        << true;
    QTest::newRow("malformed UTF-8 in a chunk's id")
        << QByteArray("{\"type\":\"fileChunk\",\"id\":\"\xC3\x28\",\"index\":0,\"data\":\"aGk=\"}") << true;
    // A message of another kind yields no frame but leaves the error empty, so a caller can pass
    // over it without logging a fault. A type that is not text is treated the same way.
    QTest::newRow("unknown type") << QByteArray(R"({"type":"chat","text":"hi"})") << false;
    QTest::newRow("type not text") << QByteArray(R"({"type":7})") << false;
}

void TestFileTransferFrames::badFramesAreRejected()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, reported);
    QString error;
    // The error text starts out empty, so whatever it holds afterwards was written by this one
    // call.
    QVERIFY(!parseFileFrame(message, true, &error).has_value());
    QCOMPARE(!error.isEmpty(), reported);
}

void TestFileTransferFrames::writtenFramesReadBack()
{
    // Names with quotes and non-ASCII text must survive the writers' escaping.
    const QString name = QStringLiteral("\"rapor\" şğü.txt");
    QString error;
    const auto offer = parseFileFrame(fileOfferMessage(QStringLiteral("i"), name, 42).toUtf8(), false, &error);
    QVERIFY(offer && offer->type == FileFrame::Type::offer && offer->name == name && offer->size == 42);
    const auto start = parseFileFrame(fileStartMessage(QStringLiteral("i"), name, 42).toUtf8(), false, &error);
    QVERIFY(start && start->type == FileFrame::Type::start && start->name == name);
    // Multiplying by 7, an odd number, makes any 256 neighbouring bytes hold each byte value once.
    // Zero bytes, quotes and bytes above 7F therefore all pass through the encoding in a chunk of
    // at least that length.
    QByteArray bytes(kFileChunkBytes, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 7);
    }
    // The quote inside the id forces the chunk writer to escape it. Pasting the id in as it stands
    // would end the JSON string early.
    const QByteArray chunkText = fileChunkMessage(QStringLiteral("i\"d"), 3, bytes);
    // A full chunk must stay below 64 KiB as a message, which limits kFileChunkBytes. Base64 turns
    // 3 bytes into 4 characters, so 49152 bytes would already give 65536 before the id and the
    // other fields are added.
    QVERIFY(chunkText.size() < 65536);
    const auto chunk = parseFileFrame(chunkText, false, &error);
    QVERIFY2(chunk && chunk->type == FileFrame::Type::chunk, qPrintable(error));
    QCOMPARE(chunk->id, QStringLiteral("i\"d"));
    QCOMPARE(chunk->data, bytes);
    // Fixes the order of the fields and the absence of spaces in written chunks. Reordering them
    // in the writer would still give valid JSON, so only this check would notice.
    QVERIFY(fileChunkMessage(QStringLiteral("i"), 3, bytes).startsWith(R"({"type":"fileChunk","id":"i","index":3,)"));
    const auto decision = parseFileFrame(fileDecisionMessage(QStringLiteral("i"), true).toUtf8(), false, &error);
    QVERIFY(decision && decision->accepted);
}

void TestFileTransferFrames::hostileNamesBecomeSafe_data()
{
    // Characters are replaced one for one, so a cleaned name keeps its length unless it is
    // trimmed, prefixed or cut. Separators become underscores as well, which leaves a single name
    // with no folder part.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");

    QTest::newRow("reserved characters") << "a:b?.txt"
                                         << "a_b_.txt";
    QTest::newRow("all reserved") << "<>:\"|?*x"
                                  << "_______x";
    // The dots may stay: without a slash between them, ".._.._etc_passwd" is one ordinary name and
    // leads to no parent folder.
    QTest::newRow("unix traversal") << "../../etc/passwd"
                                    << ".._.._etc_passwd";
    QTest::newRow("windows traversal") << "..\\..\\boot.ini"
                                       << ".._.._boot.ini";
    QTest::newRow("absolute path") << "/tmp/x"
                                   << "_tmp_x";
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.txt") << "a_b_c_.txt";
    QTest::newRow("DEL and C1 controls") << QStringLiteral("a\x7F") + QChar(0x85) + QStringLiteral("b") << "a__b";
    // U+202E makes the text after it display from right to left, so this name would appear as
    // "invoiceexe.pdf" although it ends in ".exe".
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice") + QChar(0x202E) + QStringLiteral("fdp.exe") << "invoice_fdp.exe";
    QTest::newRow("bidi isolate") << QChar(0x2067) + QStringLiteral("x.txt") << "_x.txt";
    // Windows drops dots and spaces at the end of a name, so the name on disk would differ from
    // the one that was checked. A mixed run is stripped until another character ends it.
    QTest::newRow("trailing dots and spaces") << "report.pdf. . "
                                              << "report.pdf";
    // This name and the next three have nothing left once trailing dots and spaces are gone, so
    // they take the fallback name instead of an empty one.
    QTest::newRow("dot") << "."
                         << "dosya.bin";
    QTest::newRow("dot dot") << ".."
                             << "dosya.bin";
    QTest::newRow("empty") << ""
                           << "dosya.bin";
    QTest::newRow("only spaces") << "   "
                                 << "dosya.bin";
    // Windows reserves these names in any letter case and with any extension. An underscore in
    // front is enough to turn them into ordinary names, and the peer's own spelling stays.
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name with extension") << "nul.txt"
                                                << "_nul.txt";
    QTest::newRow("device name with two extensions") << "Com1.tar.gz"
                                                     << "_Com1.tar.gz";
    QTest::newRow("printer port") << "lpt9"
                                  << "_lpt9";
    QTest::newRow("COM0 is no device") << "COM0.txt"
                                       << "COM0.txt";
    // Only the whole part before the first dot is compared with the device names. "console" merely
    // begins with "con" and is left alone.
    QTest::newRow("device name inside a longer name") << "console.txt"
                                                      << "console.txt";
    QTest::newRow("hidden file kept") << ".bashrc"
                                      << ".bashrc";
    QTest::newRow("plain name untouched") << "Fotoğraf 1.jpg"
                                          << "Fotoğraf 1.jpg";
    // The result has 242 + 4 = 246 characters. The cut is taken from the part before the
    // extension, so the file still opens with the right program.
    QTest::newRow("very long name keeps its extension")
        << QString(300, QLatin1Char('a')) + QStringLiteral(".pdf") << QString(242, QLatin1Char('a')) + ".pdf";
}

void TestFileTransferFrames::hostileNamesBecomeSafe()
{
    QFETCH(QString, name);
    QTEST(safeReceivedFileName(name), "safe");
}

void TestFileTransferFrames::longNamesFitTheFileSystem_data()
{
    // The limit counts UTF-8 bytes and not characters, so the number of letters that remain
    // depends on the script. The extension is set aside first and the rest is cut at a whole
    // character.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");

    const auto repeated = [](const QString &unit, int count) { return unit.repeated(count); };
    // 255 bytes for the name with ".lumopart": 246 for the file's own name.
    QTest::newRow("ascii at the limit is untouched") << repeated("a", 242) + ".pdf" << repeated("a", 242) + ".pdf";
    QTest::newRow("ascii one byte over loses one character")
        << repeated("a", 243) + ".pdf" << repeated("a", 242) + ".pdf";
    // ".txt" takes 4 of the 246 bytes, and the other 242 hold 121 letters of 2 bytes.
    QTest::newRow("two-byte turkish letters")
        << repeated(QStringLiteral("ğ"), 200) + ".txt" << repeated(QStringLiteral("ğ"), 121) + ".txt";
    // "b" and ".txt" take 5 bytes and leave 241. That is 120 letters and one unused byte, since
    // half a letter would be malformed UTF-8.
    QTest::newRow("odd byte budget cuts before a two-byte letter") << "b" + repeated(QStringLiteral("ş"), 200) + ".txt"
                                                                   << "b" + repeated(QStringLiteral("ş"), 120) + ".txt";
    // 246 - 5 = 241 bytes, and 241 / 3 gives 80 whole characters.
    QTest::newRow("three-byte characters")
        << repeated(QStringLiteral("文"), 100) + ".docx" << repeated(QStringLiteral("文"), 80) + ".docx";
    // Each emoji is 4 bytes in UTF-8 but two units in a QString, so a cut counted in units could
    // split it. 241 / 4 gives 60 whole ones.
    QTest::newRow("surrogate pairs stay whole") << "x" + repeated(QStringLiteral("😀"), 100) + ".png"
                                                << "x" + repeated(QStringLiteral("😀"), 60) + ".png";
    // Each unit here is an "e" followed by a combining accent, 1 + 2 bytes. Of 242 bytes, 80 units
    // use 240, and a bare "e" would fit in the rest but must not be left behind. An editor that
    // merges the pair into one 2-byte letter would break this row, as 204 bytes need no cut.
    QTest::newRow("a letter keeps its combining mark")
        << repeated(QStringLiteral("é"), 100) + ".txt" << repeated(QStringLiteral("é"), 80) + ".txt";
    QTest::newRow("without extension") << repeated(QStringLiteral("ç"), 200) << repeated(QStringLiteral("ç"), 123);
    // The 400 bytes after the dot cannot be kept whole, so the name is cut at its end as if it had
    // no extension: 2 + 122 * 2 = 246.
    QTest::newRow("a long extension is part of the name")
        << "a." + repeated(QStringLiteral("ü"), 200) << "a." + repeated(QStringLiteral("ü"), 122);
    // The first 242 bytes are the 240 letters and ". ", so the cut itself creates a trailing dot
    // and space. Trimming has to happen after cutting too.
    QTest::newRow("a cut name loses its trailing dots and spaces")
        << repeated("a", 240) + ". " + repeated(QStringLiteral("ö"), 20) + ".txt" << repeated("a", 240) + ".txt";
}

// A received file is first written under its name plus ".lumopart", then renamed: both must be
// names the file system takes.
void TestFileTransferFrames::longNamesFitTheFileSystem()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    const QString cut = safeReceivedFileName(name);
    QCOMPARE(cut, safe);

    QTemporaryDir dir;
    const QString target = freeTargetPath(dir.path(), cut);
    QFile partial(partialPathFor(target));
    // NewOnly fails if the file exists, so this shows both that the file system takes the long
    // name and that choosing the target has not already created the partial file.
    QVERIFY2(partial.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(partial.errorString()));
    // QFile::rename closes the file first and refuses to replace an existing one.
    QVERIFY(partial.rename(target));
    // Taken now: the next one gets a number, and it still fits.
    const QString numbered = freeTargetPath(dir.path(), cut);
    // The number needs 4 more bytes, so a name that already fills its 246 bytes has to be
    // shortened again to make room.
    QVERIFY(QFileInfo(numbered).fileName().contains(QStringLiteral(" (1)")));
    QFile second(partialPathFor(numbered));
    QVERIFY2(second.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(second.errorString()));
    // 9 is the length of ".lumopart". Checking the sum keeps the limit in force even where the
    // file system would take longer names.
    QVERIFY(QFileInfo(numbered).fileName().toUtf8().size() + 9 <= 255);
}

void TestFileTransferFrames::existingFilesAreNeverTargets_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free name") << QStringList{} << "a.txt"
                               << "a.txt";
    QTest::newRow("taken name") << QStringList{"a.txt"} << "a.txt"
                                << "a (1).txt";
    // Numbers are tried upwards from 1 and the first free one is taken.
    QTest::newRow("first numbers taken") << QStringList{"a.txt", "a (1).txt", "a (2).txt"} << "a.txt"
                                         << "a (3).txt";
    // "a.txt" itself is free, but a second transfer using that name would write into the partial
    // file of the first one.
    QTest::newRow("another transfer's partial file") << QStringList{"a.txt.lumopart"} << "a.txt"
                                                     << "a (1).txt";
    QTest::newRow("no extension") << QStringList{"notes"} << "notes"
                                  << "notes (1)";
    // The leading dot does not start an extension, so the number goes to the end and not in front
    // of ".bashrc".
    QTest::newRow("hidden file") << QStringList{".bashrc"} << ".bashrc"
                                 << ".bashrc (1)";
}

void TestFileTransferFrames::existingFilesAreNeverTargets()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &file : existing) {
        QFile f(dir.filePath(file));
        // Opening for writing creates the empty file, and the QFile closes it at the end of each
        // pass.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(freeTargetPath(dir.path(), name), dir.filePath(expected));
}

void TestFileTransferFrames::sizesAreShown_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("kilobytes");

    // 1536 / 1024 is 1.5, and 100 / 1024 is about 0.098, which is rounded to 0.1. One decimal is
    // kept even for zero.
    QTest::newRow("one and a half") << qint64(1536) << "1.5";
    QTest::newRow("under one") << qint64(100) << "0.1";
    QTest::newRow("zero") << qint64(0) << "0.0";
}

void TestFileTransferFrames::sizesAreShown()
{
    QFETCH(qint64, bytes);
    QTEST(kilobytesText(bytes), "kilobytes");
}

// The .moc file has to be included because the Q_OBJECT class is defined in this .cpp. Without it
// the program would not link.
QTEST_GUILESS_MAIN(TestFileTransferFrames)
#include "tst_file_transfer_frames.moc"
