// The two QLC+ readers side by side: the byte-level one must give exactly what Qt's XML
// reader gives, field by field, or hand the file over. Over every installed definition,
// then small hand-written documents: what it reads (with the values a person reads from
// the text), and each thing it hands over.

#include <QDirIterator>
#include <QStringDecoder>
#include <QTest>
#include <atomic>

#include "qxf_reader.h"
#include "test_support.h"

using namespace Qt::StringLiterals;

namespace {

using Result = std::variant<ForeignFixture, ForeignReadError>;

// Where two fixtures first differ, for the failure message.
QString FirstDifference(const ForeignFixture& a, const ForeignFixture& b) {
  // Compares in a fixed order: maker, model and type, then channel count, each channel, mode
  // count, each mode, notes. It returns at the first group that differs, so the message names the
  // earliest mismatch. If none of these groups differs, the last line's text is returned without
  // checking further.
  if (a.maker != b.maker || a.model != b.model || a.typeText != b.typeText || a.kind != b.kind)
    return u"maker, model or type: \"%1 %2 %3\" / \"%4 %5 %6\""_s.arg(a.maker, a.model, a.typeText,
                                                                      b.maker, b.model, b.typeText);
  // The count is compared before the loop below, so b.channels[k] is only read while k lies inside
  // both lists.
  if (a.channels.size() != b.channels.size())
    return u"%1 / %2 channels"_s.arg(a.channels.size()).arg(b.channels.size());
  // A channel that differs only below its name still shows two equal names, as in channel 1
  // "Shutter" / "Shutter"; that points at its other fields.
  for (size_t k = 0; k < a.channels.size(); ++k)
    if (!(a.channels[k] == b.channels[k]))
      return u"channel %1 \"%2\" / \"%3\""_s.arg(k).arg(a.channels[k].name, b.channels[k].name);
  // Same order as for channels: the count comes first, so the per-mode loop stays inside both
  // lists.
  if (a.modes.size() != b.modes.size())
    return u"%1 / %2 modes"_s.arg(a.modes.size()).arg(b.modes.size());
  for (size_t k = 0; k < a.modes.size(); ++k)
    if (!(a.modes[k] == b.modes[k]))
      return u"mode %1 \"%2\" / \"%3\""_s.arg(k).arg(a.modes[k].name, b.modes[k].name);
  if (!(a.notes == b.notes)) return u"notes"_s;
  return u"format, path or short name"_s;
}

// Gives one line for a failure message: a refusal shows its line and text, and a fixture shows its
// maker, model and the number of channels and modes.
QString Describe(const Result& r) {
  if (auto* e = std::get_if<ForeignReadError>(&r))
    return u"refused at line %1: %2"_s.arg(e->line).arg(e->text);
  const ForeignFixture& f = std::get<ForeignFixture>(r);
  return u"read: %1 %2, %3 channels, %4 modes"_s.arg(f.maker, f.model)
      .arg(f.channels.size())
      .arg(f.modes.size());
}

// Empty when the two results are the same in every field.
QString Difference(const Result& a, const Result& b) {
  // Whole-variant equality comes first, so an empty string means both hold the same alternative
  // with equal contents.
  if (a == b) return {};
  // Index 0 is the ForeignFixture alternative. Only two fixtures get the field-by-field search; a
  // refusal on either side gets both results described side by side.
  if (a.index() == 0 && b.index() == 0)
    return FirstDifference(std::get<ForeignFixture>(a), std::get<ForeignFixture>(b));
  return Describe(a) + u" / "_s + Describe(b);
}

// The XML declaration plus the document type, used as Definition's default prolog; rows that pass
// another prolog replace both lines.
constexpr char kProlog[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE FixtureDefinition>\n";

// A small definition; model and modeName go in as written (escaped where the row wants).
QByteArray Definition(const QByteArray& model, const QByteArray& modeName,
                      const QByteArray& prolog = kProlog, const QByteArray& tail = "\n") {
  // Every row's document keeps the maker "Maker", two channels (the second with default 12 and a
  // second capability "Open") and one mode naming both, which readsQlcPlusXml checks. Rows vary it
  // through the model text, the mode's attribute text, the prolog, the tail, or a replace on the
  // returned bytes.
  return prolog +
         "<FixtureDefinition xmlns=\"http://www.qlcplus.org/FixtureDefinition\">\n"
         " <Manufacturer>Maker</Manufacturer>\n"
         " <Model>" + model + "</Model>\n"
         " <Type>Moving Head</Type>\n"
         " <Channel Name=\"Pan\" Preset=\"PositionPan\"/>\n"
         " <Channel Name=\"Shutter\" Default=\"12\">\n"
         "  <Group Byte=\"0\">Shutter</Group>\n"
         "  <Capability Min=\"0\" Max=\"9\">Closed</Capability>\n"
         "  <Capability Min=\"10\" Max=\"255\" Preset=\"ShutterOpen\">Open</Capability>\n"
         " </Channel>\n"
         " <Mode " + modeName + ">\n"
         "  <Channel Number=\"0\">Pan</Channel>\n"
         "  <Channel Number=\"1\">Shutter</Channel>\n"
         " </Mode>\n"
         "</FixtureDefinition>" + tail;
}

}  // namespace

// Each test runs a document through ReadQxfFast, ReadQxfThroughQt and ReadQxf and compares the
// results. An empty optional from ReadQxfFast means the document was handed over.
class TstQxfScanner : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every installed definition: the byte-level reader reads it (none is handed over, so
  // the speed holds for real files) to the same result as Qt's reader, and ReadQxf gives
  // that result too.
  void everyInstalledDefinitionReadsTheSame() {
    // Walks every .qxf file below the installed fixture folder, subfolders included.
    QDirIterator it(u"/usr/share/qlcplus/fixtures"_s, {u"*.qxf"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0, read = 0;
    while (it.hasNext()) {
      const QString path = it.next();
      const QByteArray bytes = testsupport::ReadAll(path);
      const Result qt = ReadQxfThroughQt(bytes, path);
      const auto fast = ReadQxfFast(bytes, path);
      ++files;
      // A hand-over fails the test at this file, with Qt's result for it in the message.
      if (!fast) {
        QVERIFY2(false, qPrintable(u"handed over: %1 (Qt's reader: %2)"_s.arg(path, Describe(qt))));
        continue;
      }
      QVERIFY2(Difference(*fast, qt).isEmpty(),
               qPrintable(path + u": "_s + Difference(*fast, qt)));
      // The combined ReadQxf must give exactly Qt's result for the same bytes and path.
      QVERIFY(ReadQxf(bytes, path) == qt);
      // Only files that Qt reads to a fixture are counted; refusals must still match but are not
      // counted.
      if (qt.index() == 0) ++read;
    }
    // With no files found the test is skipped. The skip comes after the loop, so an empty folder
    // never reaches the count check below.
    if (files == 0) QSKIP("qlcplus-data is not installed");
    qInfo("%d definitions, %d read, each to the same fixture by both readers", files, read);
    // More than 1000 fixtures must read, so a partly installed data set cannot pass.
    QVERIFY(read > 1000);
  }

  // Documents the byte-level reader reads; the model and the mode's name are what a
  // person reads from the text.
  void readsQlcPlusXml_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("mode");
    QTest::newRow("declaration, document type, double quotes")
        << Definition("Spot", "Name=\"8ch\"") << u"Spot"_s << u"8ch"_s;
    QTest::newRow("neither declaration nor document type")
        << Definition("Spot", "Name=\"8ch\"", "") << u"Spot"_s << u"8ch"_s;
    // The three bytes go before the prolog, so the mark is the very first thing in the document.
    QTest::newRow("UTF-8 byte order mark")
        << Definition("Spot", "Name=\"8ch\"", QByteArray("\xEF\xBB\xBF") + kProlog) << u"Spot"_s
        << u"8ch"_s;
    // Single quotes, a lower-case encoding and a standalone value must all be read without a
    // hand-over.
    QTest::newRow("declaration in single quotes, lower-case encoding, standalone")
        << Definition("Spot", "Name=\"8ch\"",
                      "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n")
        << u"Spot"_s << u"8ch"_s;
    QTest::newRow("declaration without encoding")
        << Definition("Spot", "Name=\"8ch\"", "<?xml version=\"1.0\"?><!DOCTYPE FixtureDefinition >")
        << u"Spot"_s << u"8ch"_s;
    QTest::newRow("the five entities in text")
        << Definition("A &lt;B&gt; &amp; &quot;C&quot; &apos;D&apos;", "Name=\"8ch\"")
        << u"A <B> & \"C\" 'D'"_s << u"8ch"_s;
    QTest::newRow("the five entities in an attribute")
        << Definition("Spot", "Name=\"&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;\"") << u"Spot"_s
        << u"<a> & \"b\" 'c'"_s;
    // The expected model shows each reference resolved. The last one lies above U+FFFF, so the
    // QString holds it as a surrogate pair.
    QTest::newRow("decimal and hexadecimal references")
        << Definition("&#77;&#x41;&#x43; &#233;t&#xe9; &#x1F3AD;", "Name=\"&#56;ch\"")
        << u"MAC été 🎭"_s << u"8ch"_s;
    // XML normalizes literal line ends and tabs in attribute values, but not references to them,
    // so the expected texts keep CR, LF and tab.
    QTest::newRow("references to line ends keep them")
        << Definition("A&#13;&#10;B", "Name=\"a&#9;b&#10;c\"") << u"A\r\nB"_s << u"a\tb\nc"_s;
    QTest::newRow("attribute in single quotes, blanks around the equals sign")
        << Definition("Spot", "Name = '8 \"ch\"' ") << u"Spot"_s << u"8 \"ch\""_s;
    // The comment inside the model splits its text in two, and the expected "Spot" shows the
    // pieces are joined. The mode's text closes the start tag itself and puts a comment right
    // after it.
    QTest::newRow("comments before the root, in text, between elements and after the root")
        << Definition("Sp<!-- a note -->ot", "Name=\"8ch\"><!-- - -->",
                      QByteArray(kProlog) + "<!-- made by hand -->\n", "\n<!-- end -->\n")
        << u"Spot"_s << u"8ch"_s;
    // Definition would close the element twice, so the replace drops its own end tag and leaves
    // the one with blanks before its ">". The model loses its outer blanks and line ends but keeps
    // the inner "\n  ", while the attribute value keeps its blanks.
    QTest::newRow("blanks around text are trimmed, inside kept; blanks in an end tag")
        << Definition("\n   Moving\n  Spot  \n</Model  ><!-- -->", "Name=\" 8ch \"")
                   .replace("</Model  ><!-- --></Model>", "</Model  ><!-- -->")
        << u"Moving\n  Spot"_s << u" 8ch "_s;
    QTest::newRow("text in several scripts")
        << Definition("Ĳ灯 Прожектор", "Name=\"模式 1\"") << u"Ĳ灯 Прожектор"_s << u"模式 1"_s;
    // ">" and "]]" are allowed in text, and the whole "]]>" is allowed inside an attribute value;
    // in text it is handed over, as a row below shows.
    QTest::newRow("greater-than and brackets in text and attributes")
        << Definition("a > b ]] c ]", "Name=\"x > y ]]>\"") << u"a > b ]] c ]"_s
        << u"x > y ]]>"_s;
    // An empty element reads as an empty model, and the mode still reads.
    QTest::newRow("an empty model element") << Definition("", "Name=\"8ch\"") << QString()
                                            << u"8ch"_s;
  }
  // Checks in order: the document was not handed over, it reads to Qt's result, that result is a
  // fixture, and its model, first mode name and the fields Definition fixes are as expected.
  void readsQlcPlusXml() {
    QFETCH(QByteArray, document);
    QFETCH(QString, model);
    QFETCH(QString, mode);
    const Result qt = ReadQxfThroughQt(document);
    const auto fast = ReadQxfFast(document);
    QVERIFY2(fast.has_value(), qPrintable(u"handed over; Qt's reader: "_s + Describe(qt)));
    QVERIFY2(Difference(*fast, qt).isEmpty(), qPrintable(Difference(*fast, qt)));
    QVERIFY2(fast->index() == 0, qPrintable(Describe(*fast)));
    const ForeignFixture& fixture = std::get<ForeignFixture>(*fast);
    QCOMPARE(fixture.model, model);
    QCOMPARE(fixture.modes.at(0).name, mode);
    QCOMPARE(fixture.maker, u"Maker"_s);
    // These values come from Definition's fixed part and are the same in every row.
    QCOMPARE(fixture.channels.size(), size_t(2));
    QCOMPARE(fixture.channels[1].defaultValue, 12);
    QCOMPARE(fixture.channels[1].capabilities.at(1).text, u"Open"_s);
  }

  // What the byte-level reader leaves to Qt's: it hands the document over, and ReadQxf
  // gives exactly Qt's reader's result, the same fixture or the same refusal and line.
  void handsOverTheRest_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("qtReads");  // as a person judges the document
    // An internal subset declaring an entity; the row records that Qt's reader refuses the
    // document as well.
    QTest::newRow("document type with entity declarations")
        << Definition("&x;", "Name=\"8ch\"",
                      "<?xml version=\"1.0\"?>\n<!DOCTYPE FixtureDefinition [ <!ENTITY x \"y\"> ]>\n")
        << false;
    QTest::newRow("document type with a system identifier")
        << Definition("Spot", "Name=\"8ch\"", "<!DOCTYPE FixtureDefinition SYSTEM \"f.dtd\">\n")
        << true;
    QTest::newRow("CDATA section") << Definition("<![CDATA[Spot & Wash]]>", "Name=\"8ch\"")
                                   << true;
    QTest::newRow("processing instruction")
        << Definition("Spot<?qlc hint?>", "Name=\"8ch\"") << true;
    QTest::newRow("another encoding")
        << Definition("Caf\xE9", "Name=\"8ch\"",
                      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n")
        << true;
    {
      // Definition without a prolog is re-encoded by hand as little-endian UTF-16.
      const QString text = QString::fromUtf8(Definition("Spot", "Name=\"8ch\"", ""));
      QByteArray utf16("\xFF\xFE");
      // Each code unit goes out low byte first, so "S" (0x53) becomes 53 00, after the mark FF FE.
      for (QChar c : text) utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
      QTest::newRow("UTF-16 with its byte order mark") << utf16 << true;
    }
    // The replace turns every LF into CR LF, including the one already inside the model text,
    // which becomes "Spot\r\r\nWash".
    QTest::newRow("carriage returns in text")
        << Definition("Spot\r\nWash", "Name=\"8ch\"").replace("\n", "\r\n") << true;
    QTest::newRow("tab in an attribute value") << Definition("Spot", "Name=\"8\tch\"") << true;
    QTest::newRow("line feed in an attribute value") << Definition("Spot", "Name=\"8\nch\"")
                                                     << true;
    QTest::newRow("namespace prefix")
        << Definition("Spot", "Name=\"8ch\" q:x=\"1\" xmlns:q=\"urn:q\"") << true;
    QTest::newRow("element name in another script")
        << Definition("Spot<Modèle/>", "Name=\"8ch\"") << true;
    // "&nbsp;" is not among XML's five predefined entities, and this document declares none.
    QTest::newRow("undeclared entity") << Definition("Spot&nbsp;", "Name=\"8ch\"") << false;
    QTest::newRow("upper-case X in a hexadecimal reference")
        << Definition("&#X41;", "Name=\"8ch\"") << false;
    QTest::newRow("reference to a character XML forbids")
        << Definition("&#1;", "Name=\"8ch\"") << false;
    QTest::newRow("reference without its semicolon") << Definition("&amp", "Name=\"8ch\"")
                                                     << false;
    QTest::newRow("end tag that does not match")
        << Definition("Spot</Modle><Model>", "Name=\"8ch\"") << false;
    // Only the first 300 bytes are kept, so the root element is never closed.
    QTest::newRow("document cut short") << Definition("Spot", "Name=\"8ch\"").left(300) << false;
    QTest::newRow("attribute given twice") << Definition("Spot", "Name=\"a\" Name=\"b\"") << false;
    QTest::newRow("attributes without a blank between them")
        << Definition("Spot", "Name=\"a\"x=\"1\"") << false;
    QTest::newRow("less-than in an attribute value") << Definition("Spot", "Name=\"a<b\"")
                                                     << false;
    QTest::newRow("double hyphen inside a comment")
        << Definition("Spot<!-- a -- b -->", "Name=\"8ch\"") << false;
    QTest::newRow("broken UTF-8") << Definition("Sp\xC3(t", "Name=\"8ch\"") << false;
    // The mark's three bytes go inside the Default attribute's value, before "12".
    QTest::newRow("byte order mark at the start of a value")
        << Definition("Spot", "Name=\"8ch\"").replace("Default=\"12\"", "Default=\"\xEF\xBB\xBF" "12\"")
        << false;
    // The same bytes at the start of a text are read by Qt's reader, but the byte-level reader
    // still hands them over.
    QTest::newRow("byte order mark at the start of a text")
        << Definition("\xEF\xBB\xBFSpot", "Name=\"8ch\"") << true;
    QTest::newRow("reference to the byte order mark")
        << Definition("&#xFEFF;Spot", "Name=\"8ch\"") << true;
    QTest::newRow("control character") << Definition("Sp\x01t", "Name=\"8ch\"") << false;
    // One blank before the declaration moves it off the document's start.
    QTest::newRow("declaration not at the start")
        << Definition("Spot", "Name=\"8ch\"", QByteArray(" ") + kProlog) << false;
    QTest::newRow("]]> in text") << Definition("a ]]> b", "Name=\"8ch\"") << false;
    QTest::newRow("text before the root")
        << Definition("Spot", "Name=\"8ch\"", QByteArray(kProlog) + "x") << false;
    // Qt's reader reads this one even though an element follows the root.
    QTest::newRow("element after the root")
        << Definition("Spot", "Name=\"8ch\"", kProlog, "<x/>") << true;
    {
      // "Name" plus forty empty attributes, a0 to a39, all on the Mode element.
      QByteArray many = "Name=\"8ch\"";
      for (int k = 0; k < 40; ++k) many += " a" + QByteArray::number(k) + "=\"\"";
      QTest::newRow("more attributes on one element than QLC+ writes")
          << Definition("Spot", many) << true;
    }
    // From here on the XML is well formed but refused by the definition parser. The byte-level
    // reader must still hand it over, so the refusal comes from Qt's path.
    QTest::newRow("a definition the parser refuses: channel numbers out of order")
        << Definition("Spot", "Name=\"8ch\"").replace("Number=\"1\"", "Number=\"5\"") << false;
    // "FixtureDefinition x" only matches the root's start tag, since the document type line has no
    // " x" after the name.
    QTest::newRow("a root that is not a definition")
        << Definition("Spot", "Name=\"8ch\"").replace("FixtureDefinition x", "Fixture x")
               .replace("</FixtureDefinition>", "</Fixture>")
        << false;
    // The Default value changes from 12 to 256.
    QTest::newRow("a default out of range")
        << Definition("Spot", "Name=\"8ch\"").replace("Default=\"12\"", "Default=\"256\"")
        << false;
  }
  // The row's own column is checked against Qt's reader first, so a mislabelled row fails here.
  // Then the document must be handed over, ReadQxf must equal Qt's result, and any refusal must
  // carry a text.
  void handsOverTheRest() {
    QFETCH(QByteArray, document);
    QFETCH(bool, qtReads);
    const Result qt = ReadQxfThroughQt(document);
    QCOMPARE(qt.index() == 0, qtReads);
    const auto fast = ReadQxfFast(document);
    if (fast) QFAIL(qPrintable(u"read, not handed over: "_s + Describe(*fast)));
    const Result read = ReadQxf(document);
    QVERIFY2(Difference(read, qt).isEmpty(), qPrintable(Difference(read, qt)));
    if (auto* error = std::get_if<ForeignReadError>(&read)) QVERIFY(!error->text.isEmpty());
  }

  // A stop asked for before the read abandons it in either reader, with nothing to show.
  void aStopIsNotHandedOver() {
    // The flag is set before either call, so neither reader reads anything.
    const std::atomic_bool stop = true;
    const QByteArray document = Definition("Spot", "Name=\"8ch\"");
    const auto fast = ReadQxfFast(document, {}, &stop);
    // A stop is not a hand-over: the optional holds a result, and that result is a
    // ForeignReadError marked stopped.
    QVERIFY(fast.has_value());
    QVERIFY(std::get<ForeignReadError>(*fast).stopped);
    QVERIFY(std::get<ForeignReadError>(ReadQxfThroughQt(document, {}, &stop)).stopped);
  }
};

QTEST_GUILESS_MAIN(TstQxfScanner)
#include "tst_qxfscanner.moc"
