/*
 * Qt Test cases that pin down the model's text and byte conversions. TextToByte parses typed
 * numbers into a 0..255 byte, NumberText, SignedNumberText and HexText write numbers back as text,
 * and FixtureName takes an eight-unit name from a box. NameToField and FieldToName write and read
 * a fixed 30-byte name field. Each _data function builds a table, and the test slot of the same
 * name QFETCHes it one row at a time, so each row is reported as its own case.
 */
#include <QTest>

#include "conversions.h"

using namespace Qt::StringLiterals;

class TestConversions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void textToByte_data();
  void textToByte();
  void textToByteSurvivesAbsurdInput();
  void numberTexts();
  void fixtureName_data();
  void fixtureName();
  void nameField_data();
  void nameField();
  void nameFieldReadsAnyBytes();
};

void TestConversions::textToByte_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("expected");  // -1: no byte form
  // The rows cover several rules. Blanks are skipped even between digits, and the first character
  // that fits no number ends it. Halves round to even. A result outside 0..255 after rounding
  // fails. &H and &O switch the base.
  QTest::newRow("plain") << u"12"_s << 12;
  QTest::newRow("blank before and after") << u" 12 "_s << 12;
  QTest::newRow("tabs and line feeds around") << u"\t12\n"_s << 12;
  QTest::newRow("empty gives 0") << u""_s << 0;
  QTest::newRow("spaces only give 0") << u"   "_s << 0;
  QTest::newRow("letters give 0") << u"abc"_s << 0;
  QTest::newRow("trailing letters end the number") << u"12abc"_s << 12;
  QTest::newRow("7kg") << u"7kg"_s << 7;
  QTest::newRow("blank inside the number is passed over") << u"1 2"_s << 12;
  QTest::newRow("blanks inside three digits") << u"1 2 3"_s << 123;
  // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 give 2, 3.5 gives 4. Only a fraction
  // above the half, as in 2.6, rounds up.
  QTest::newRow("0.5 rounds to even 0") << u"0.5"_s << 0;
  QTest::newRow("1.5 rounds to even 2") << u"1.5"_s << 2;
  QTest::newRow("2.5 rounds to even 2") << u"2.5"_s << 2;
  QTest::newRow("3.5 rounds to even 4") << u"3.5"_s << 4;
  QTest::newRow("2.6 rounds up") << u"2.6"_s << 3;
  // ".7" is read as 0.7 and rounds to 1, while a lone point holds no digit and gives 0.
  QTest::newRow("leading point") << u".7"_s << 1;
  QTest::newRow("lone point gives 0") << u"."_s << 0;
  QTest::newRow("second point ends the number") << u"1.2.3"_s << 1;
  QTest::newRow("254.5 rounds to even 254") << u"254.5"_s << 254;
  QTest::newRow("255 is the top") << u"255"_s << 255;
  // The range check comes after rounding, so 255.5 becomes 256 and fails even though 255 passes.
  QTest::newRow("255.5 rounds to 256 and fails") << u"255.5"_s << -1;
  QTest::newRow("256 fails") << u"256"_s << -1;
  QTest::newRow("999 fails") << u"999"_s << -1;
  QTest::newRow("-1 fails") << u"-1"_s << -1;
  // Unlike the blank in "1 2", a blank between the sign and the digits makes the text fail.
  QTest::newRow("blank after the sign") << u"- 5"_s << -1;
  // A negative value passes only if it rounds to 0. The tie -0.5 goes to even 0, but -0.6 becomes
  // -1 and fails.
  QTest::newRow("-0.4 rounds to 0") << u"-0.4"_s << 0;
  QTest::newRow("-0.5 rounds to even 0") << u"-0.5"_s << 0;
  QTest::newRow("-0.6 rounds to -1 and fails") << u"-0.6"_s << -1;
  QTest::newRow("plus sign") << u"+5"_s << 5;
  QTest::newRow("sign after the number ends it") << u"5-"_s << 5;
  // The exponent scales the value before rounding. 25E-1 is 2.5, which rounds to even 2, and 1E3
  // is 1000, which fails.
  QTest::newRow("exponent") << u"1E2"_s << 100;
  QTest::newRow("lower-case exponent") << u"2.5e1"_s << 25;
  QTest::newRow("negative exponent") << u"25E-1"_s << 2;
  QTest::newRow("1E3 fails") << u"1E3"_s << -1;
  // An E with no digits after it just ends the number, so "1E" is 1. "E5" has no mantissa and
  // gives 0.
  QTest::newRow("exponent without digits") << u"1E"_s << 1;
  QTest::newRow("exponent without mantissa") << u"E5"_s << 0;
  // The prefixes accept either case. Digits stop at the first character outside the base, so
  // "&H1Fzz" is 0x1F = 31 and "&O8" has no digits and gives 0.
  QTest::newRow("hexadecimal") << u"&HFF"_s << 255;
  QTest::newRow("lower-case hexadecimal") << u"&hff"_s << 255;
  QTest::newRow("hexadecimal with trailing text") << u"&H1Fzz"_s << 31;
  QTest::newRow("hexadecimal too large") << u"&H100"_s << -1;
  QTest::newRow("&H with no digits") << u"&H"_s << 0;
  QTest::newRow("octal") << u"&O17"_s << 15;
  QTest::newRow("8 is no octal digit") << u"&O8"_s << 0;
  QTest::newRow("lone ampersand") << u"&"_s << 0;
  // Exponents beyond a double's range fail when large and give 0 when small. An exponent with 29
  // digits must still fail.
  QTest::newRow("1E999 fails") << u"1E999"_s << -1;
  QTest::newRow("1E-999 is 0") << u"1E-999"_s << 0;
  QTest::newRow("huge exponent digits fail")
      << u"1E99999999999999999999999999"_s << -1;
}

void TestConversions::textToByte() {
  QFETCH(QString, text);
  QFETCH(int, expected);
  const std::optional<uint8_t> result = TextToByte(text);
  if (expected < 0) {
    // The message prints the byte that came back, so a row that should fail but succeeds shows
    // what it parsed to.
    QVERIFY2(!result, qPrintable(u"got "_s + QString::number(result.value_or(0))));
  } else {
    QVERIFY(result.has_value());
    // The byte is widened to int so that both sides of QCOMPARE have the type of the expected
    // column.
    QCOMPARE(int(*result), expected);
  }
}

// Inputs hundreds of digits long must still give exact results. Leading zeros add nothing, so 1000
// zeros and a 7 is 7, while 1000 nines or 1000 F digits fail.
void TestConversions::textToByteSurvivesAbsurdInput() {
  QVERIFY(!TextToByte(QString(1000, u'9')));
  QCOMPARE(TextToByte(QString(1000, u'0') + u"7"_s), std::optional<uint8_t>(7));
  QCOMPARE(TextToByte(u"0."_s + QString(1000, u'0') + u"1"_s), std::optional<uint8_t>(0));
  QVERIFY(!TextToByte(u"&H"_s + QString(1000, u'F')));
  // Out of a double's range either way, whatever the sign of the exponent.
  QVERIFY(!TextToByte(QString(400, u'1') + u"E-10"_s));
  // The mantissa is 1E-401, and scaling it by 1E90 gives 1E-311, which rounds to 0.
  QCOMPARE(TextToByte(u"0."_s + QString(400, u'0') + u"1E90"_s), std::optional<uint8_t>(0));
  QCOMPARE(TextToByte(u"&H"_s + QString(1000, u'0') + u"A"_s), std::optional<uint8_t>(10));
}

// Zero and positive values get a leading space from SignedNumberText where a minus sign would
// stand. HexText writes upper-case digits with no prefix or padding.
void TestConversions::numberTexts() {
  QCOMPARE(NumberText(0), u"0"_s);
  QCOMPARE(NumberText(513), u"513"_s);
  QCOMPARE(NumberText(-3), u"-3"_s);
  QCOMPARE(SignedNumberText(0), u" 0"_s);
  QCOMPARE(SignedNumberText(42), u" 42"_s);
  QCOMPARE(SignedNumberText(-3), u"-3"_s);
  QCOMPARE(HexText(0), u"0"_s);
  QCOMPARE(HexText(10), u"A"_s);
  QCOMPARE(HexText(16), u"10"_s);
  QCOMPARE(HexText(255), u"FF"_s);
}

// FixtureName turns only the empty box into "User". Any other text, blanks included, is kept
// untrimmed up to eight UTF-16 units.
void TestConversions::fixtureName_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("name");
  QTest::newRow("empty is User") << u""_s << u"User"_s;
  QTest::newRow("short kept") << u"ab"_s << u"ab"_s;
  QTest::newRow("ten letters cut to eight") << u"ABCDEFGHIJ"_s << u"ABCDEFGH"_s;
  QTest::newRow("spaces are not empty") << u"   "_s << u"   "_s;
  QTest::newRow("no trimming") << u" a b "_s << u" a b "_s;
  // Seven x plus a surrogate pair is nine units. Cutting at eight would split the pair, so the
  // whole pair goes and seven units remain.
  QTest::newRow("a surrogate pair at the cut is left out whole")
      << QString(7, u'x') + QString::fromUcs4(U"\U0001F3AD") << QString(7, u'x');
}

void TestConversions::fixtureName() {
  QFETCH(QString, box);
  QFETCH(QString, name);
  QCOMPARE(FixtureName(box), name);
}

// NameToField cuts the text at a character boundary within 30 bytes and fills the rest with
// spaces.
void TestConversions::nameField_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("field");
  QTest::newRow("empty is 30 spaces") << u""_s << QByteArray(30, ' ');
  QTest::newRow("short name filled with spaces")
      << u"Spot"_s << QByteArray("Spot") + QByteArray(26, ' ');
  // The trailing spaces blend into the padding, so only the leading ones are visible in the field.
  QTest::newRow("leading spaces kept") << u"  AB  "_s << QByteArray("  AB") + QByteArray(26, ' ');
  QTest::newRow("30 characters kept")
      << u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"_s << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  QTest::newRow("longer cut at 30")
      << u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"_s << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  // The system code page is UTF-8 here: each of these characters takes three bytes.
  QTest::newRow("ten three-byte characters fill 30 bytes")
      << QString(10, QChar(0x706F)) << QString(10, QChar(0x706F)).toUtf8();
  // "A" takes one byte and the ten characters take three each, 31 bytes in all. The tenth would
  // end past byte 30, so it is dropped and two spaces fill the last two bytes.
  QTest::newRow("a character that would cross byte 30 is left out")
      << u"A"_s + QString(10, QChar(0x706F))
      << (u"A"_s + QString(9, QChar(0x706F))).toUtf8() + QByteArray(2, ' ');
  // The 26 x bytes leave room for one four-byte character but not two, so exactly one whole
  // character is stored and no padding is needed.
  QTest::newRow("a surrogate pair is never split")
      << QString(26, u'x') + QString::fromUcs4(U"\U0001F3AD\U0001F3AD")
      << QByteArray(26, 'x') + QString::fromUcs4(U"\U0001F3AD").toUtf8();
}

void TestConversions::nameField() {
  QFETCH(QString, text);
  QFETCH(QByteArray, field);
  // Guards the table itself: every expected field must be exactly 30 bytes long.
  QCOMPARE(field.size(), 30);
  const std::array<char, kNameBytes> stored = NameToField(text);
  QCOMPARE(QByteArray(stored.data(), kNameBytes), field);
  // What was stored reads back as the stored characters, spaces included.
  QCOMPARE(FieldToName(stored), QString::fromUtf8(field));
}

void TestConversions::nameFieldReadsAnyBytes() {
  std::array<char, kNameBytes> field;
  // The bytes run from 0xE0 up to 0xFD. None of them can continue a UTF-8 sequence, so the field
  // is not valid UTF-8 anywhere.
  for (int i = 0; i < kNameBytes; ++i) field[i] = static_cast<char>(0xE0 + i % 32);
  const QString name = FieldToName(field);
  QVERIFY(!name.isEmpty());  // decoded with replacement characters, no crash
}

// QTEST_APPLESS_MAIN runs the slots without creating any application object.
QTEST_APPLESS_MAIN(TestConversions)
#include "tst_conversions.moc"
