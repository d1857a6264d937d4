/*
 * Data-driven Qt tests for two identity helpers: IdentityFieldText, which turns a fixed-width
 * identify field into text, and GetDiskIdentity, which fills a DiskIdentity record for a drive
 * number from a made-up LinuxMachine installed through LinuxDrives. Each identity row installs a
 * machine with one disk and pre-fills the record with "keep", so fields the call leaves alone can
 * be seen. It then compares the return value, the stored strings and the temperature. cleanup
 * installs an empty machine after every row, so no disk carries over into the next one.
 */
#include <QtTest>

#include <cstring>

#include "media/DiskIdentity.h"
#include "media/DriveEntry.h"
#include "platform/LinuxDrives.h"

class TestDriveIdentity : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each row; installing an empty LinuxMachine drops the disk that the previous
    // identity row installed.
    void cleanup() { LinuxDrives::Install(LinuxMachine{}); }
    void fieldText_data();
    void fieldText();
    void identityOfADisk_data();
    void identityOfADisk();
};

void TestDriveIdentity::fieldText_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("left-aligned model")
        << QByteArray("ST1000DM003-1CH162") << 40 << QByteArray("ST1000DM003-1CH162");
    // A blank inside the text ends it, so of "WDC WD10EZEX-08WN4A0" only "WDC" is kept.
    QTest::newRow("model of two words keeps the first")
        << QByteArray("WDC WD10EZEX-08WN4A0") << 40 << QByteArray("WDC");
    // Blanks in front of a serial are dropped, while the single blank in the " ABC DEF" row below
    // is kept with its word.
    QTest::newRow("right-aligned serial")
        << QByteArray("     WD-WCC4N0123456") << 20 << QByteArray("WD-WCC4N0123456");
    QTest::newRow("firmware with blanks after") << QByteArray("CC43    ") << 8 << QByteArray("CC43");
    QTest::newRow("full model without blanks") << QByteArray(40, 'M') << 40 << QByteArray(40, 'M');
    // Text longer than the width is cut to the width, so 45 letters give 40.
    QTest::newRow("longer than its field") << QByteArray(45, 'M') << 40 << QByteArray(40, 'M');
    QTest::newRow("one blank in front") << QByteArray(" ABC DEF") << 8 << QByteArray(" ABC");
    QTest::newRow("one-letter first word") << QByteArray("A B") << 8 << QByteArray("B     ");
    QTest::newRow("blank field") << QByteArray() << 20 << QByteArray();
}

void TestDriveIdentity::fieldText()
{
    QFETCH(QByteArray, field);
    QFETCH(int, width);
    QFETCH(QByteArray, text);
    // The whole returned QByteArray is compared, so a trailing blank left in or a missing cut
    // shows as a mismatch.
    QCOMPARE(IdentityFieldText(field, size_t(width)), text);
}

void TestDriveIdentity::identityOfADisk_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("storedModel");
    QTest::addColumn<QByteArray>("storedSerial");
    QTest::addColumn<QByteArray>("storedFirmware");

    // Rows in which the call must not write expect the "keep" text that is put in before the call.
    const QByteArray untouched = "keep";
    // A readable disk that answers with a model and a serial: the result is 1 and all three
    // strings are stored, with firmware "CC43" from the set-up below.
    QTest::newRow("answers") << 0x80 << true << "ST1000DM003-1CH162"
                             << "Z1D5ABCD" << 1 << QByteArray("ST1000DM003-1CH162") << QByteArray("Z1D5ABCD")
                             << QByteArray("CC43");
    // An empty model is stored as empty, while the serial and firmware still come through and the
    // result stays 1.
    QTest::newRow("serial only") << 0x80 << true << ""
                                 << "Z1D5ABCD" << 1 << QByteArray() << QByteArray("Z1D5ABCD")
                                 << QByteArray("CC43");
    // Neither model nor serial: the result is 0, yet the serial field receives "Untitled" and the
    // model and firmware are emptied, so this 0 still writes the record.
    QTest::newRow("answers nothing") << 0x80 << true << ""
                                     << "" << 0 << QByteArray() << QByteArray("Untitled") << QByteArray();
    // With identityReadable false the call returns 0 and writes no field.
    QTest::newRow("information unreadable") << 0x80 << false << "X"
                                            << "Y" << 0 << untouched << untouched << untouched;
    // The only disk is installed with number 0, so drive 0x85 matches nothing.
    QTest::newRow("no such disk") << 0x85 << true << "X"
                                  << "Y" << 0 << untouched << untouched << untouched;
    // A small drive byte of the kind volumes use is not treated as a disk.
    QTest::newRow("a volume's drive byte") << 0x02 << true << "X"
                                           << "Y" << 0 << untouched << untouched << untouched;
}

void TestDriveIdentity::identityOfADisk()
{
    QFETCH(int, drive);
    QFETCH(bool, readable);
    QFETCH(QString, model);
    QFETCH(QString, serial);
    QFETCH(int, result);
    QFETCH(QByteArray, storedModel);
    QFETCH(QByteArray, storedSerial);
    QFETCH(QByteArray, storedFirmware);

    LinuxMachine machine;
    LinuxDisk disk;
    disk.number = 0;
    disk.name = "sda";
    disk.node = "/nonexistent/sda";
    disk.sizeBytes = 1 << 20;
    disk.identityReadable = readable;
    disk.model = model;
    disk.serial = serial;
    // Firmware is empty only when both model and serial are empty, which is the "answers nothing"
    // row.
    disk.firmware = model.isEmpty() && serial.isEmpty() ? QString() : QString("CC43");
    disk.temperature = 36;
    machine.disks.push_back(disk);
    LinuxDrives::Install(machine);

    DiskIdentity identity;
    // Pre-filling every text field shows which fields the call overwrote.
    std::strcpy(identity.Model, "keep");
    std::strcpy(identity.Serial, "keep");
    std::strcpy(identity.Firmware, "keep");
    QCOMPARE(GetDiskIdentity(uint8_t(drive), &identity), result);
    QCOMPARE(QByteArray(identity.Model), storedModel);
    QCOMPARE(QByteArray(identity.Serial), storedSerial);
    QCOMPARE(QByteArray(identity.Firmware), storedFirmware);
    // Untouched rows expect 0, the value the record starts with; every other row, including the
    // one that returns 0, expects the disk's 36.
    QCOMPARE(identity.Temperature, storedModel == "keep" ? 0u : 36u);
    // A null record is refused with 0 even for the disk that exists.
    QCOMPARE(GetDiskIdentity(0x80, nullptr), 0);
}

QTEST_GUILESS_MAIN(TestDriveIdentity)
#include "tst_driveidentity.moc"
