// The command line's checks, in-process and on every platform: what is refused, with which
// words, before any port is opened.

#include "commandline.h"
#include "testbytes.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::quietDebug(); }
    void checks_data()
    {
        // DIR: a folder that holds a file "file" and, where links are plain, "link" to it.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem"); // empty: accepted
        const QStringList run = {"--headless", "--image", "fw.ufw", "--port", "COM3"};
        QTest::newRow("window, no options") << QStringList{} << "";
        QTest::newRow("headless run") << run << "";
        QTest::newRow("rate not offered")
            << QStringList{"--baud", "1234"} << "--baud: not an offered rate: 1234";
        QTest::newRow("no port") << QStringList{"--headless", "--image", "fw.ufw"}
                                 << "--headless needs at least one --port";
        QTest::newRow("same port twice")
            << run + QStringList{"--port", "COM3"} << "--port: given twice: COM3";
        QTest::newRow("timeout 1") << run + QStringList{"--timeout", "1"} << "";
        QTest::newRow("timeout 86400") << run + QStringList{"--timeout", "86400"} << "";
        for (const char *seconds : {"0", "-5", "86401", "4294968", "ten"})
            QTest::newRow(seconds) << run + QStringList{"--timeout", seconds}
                                   << QString("--timeout: not a number of seconds from 1 to "
                                              "86400: ") +
                                          seconds;
        QTest::newRow("json in a folder") << run + QStringList{"--json", "DIR/r.json"} << "";
        QTest::newRow("json folder missing")
            << run + QStringList{"--json", "DIR/none/r.json"} << "--json: no such folder: DIR/none";
        QTest::newRow("json-lines folder missing")
            << run + QStringList{"--json-lines", "DIR/none/r.jsonl"}
            << "--json-lines: no such folder: DIR/none";
        QTest::newRow("report over the history, by another name")
            << run + QStringList{"--json-lines", "DIR/h.jsonl", "--json", "DIR/./h.jsonl"}
            << "--json and --json-lines name the same file: DIR/h.jsonl";
        QTest::newRow("report over the image")
            << QStringList{"--headless", "--image", "DIR/file",  "--port",
                           "COM3",       "--json",  "DIR/./file"}
            << "--json and --image name the same file: DIR/file";
        QTest::newRow("history in the log folder's place")
            << run + QStringList{"--log-dir", "DIR", "--json-lines", "DIR/"}
            << "--json-lines and --log-dir name the same file: DIR";
#ifdef Q_OS_UNIX
        QTest::newRow("station history over its station file, by a link")
            << QStringList{"--station", "--profile", "DIR/file", "--json-lines", "DIR/link"}
            << "--json-lines and --profile name the same file: DIR/file";
        QTest::newRow("report and history both to /dev/null")
            << run + QStringList{"--json", "/dev/null", "--json-lines", "/dev/null"}
            << "--json and --json-lines name the same file: /dev/null";
        QTest::newRow("report to /dev/null") << run + QStringList{"--json", "/dev/null"} << "";
        QTest::newRow("list ports over the image, by a link")
            << QStringList{"--list-ports", "--json", "DIR/link", "--image", "DIR/file"}
            << "--json and --image name the same file: DIR/file";
#endif
        QTest::newRow("list ports on stdout, not a file")
            << QStringList{"--list-ports", "--json", "-", "--image", "-"} << "";
        QTest::newRow("log lines")
            << QStringList{"--log-lines", "0"} << "--log-lines: not a positive number of lines: 0";
        QTest::newRow("log folder made") << QStringList{"--log-dir", "DIR/new/logs"} << "";
        QTest::newRow("log folder is a file")
            << QStringList{"--log-dir", "DIR/file"} << "--log-dir: not a folder: DIR/file";
        QTest::newRow("log folder under a file") << QStringList{"--log-dir", "DIR/file/logs"}
                                                 << "--log-dir: cannot make DIR/file/logs: ";
        const QStringList byIdentity = {"--headless", "--image", "fw.ufw", "--port"};
        QTest::newRow("usb= and serial=")
            << byIdentity + QStringList{"usb=0403:6001", "--port", "serial=A1"} << "";
        for (const char *request : {"usb=12", "usb=zzzz:1"})
            QTest::newRow(request) << byIdentity + QStringList{request}
                                   << QString("--port: usb= needs VID:PID, 4 hex digits each "
                                              "(usb=0403:6001): ") +
                                          request;
        QTest::newRow("serial= empty") << byIdentity + QStringList{"serial="}
                                       << "--port: serial= needs the adapter's serial number: "
                                          "serial=";
        QTest::newRow("same adapter twice")
            << byIdentity + QStringList{"usb=0403:600A", "--port", "usb=0403:600a"}
            << "--port: given twice: usb=0403:600a (usb=0403:600a)";
        QTest::newRow("port on a device server")
            << byIdentity +
                   QStringList{"rfc2217://192.168.1.20:2000", "--port", "rfc2217://[::1]:2000"}
            << "";
        for (const char *request : {"rfc2217://box", "rfc2217://box:0", "rfc2217://box:2000/x"})
            QTest::newRow(request) << byIdentity + QStringList{request}
                                   << QString("--port: rfc2217:// needs HOST:PORT, the port from "
                                              "1 to 65535 (rfc2217://192.168.1.20:2000): ") +
                                          request;
        QTest::newRow("same port of a device server twice")
            << byIdentity + QStringList{"rfc2217://Box:2000", "--port", "RFC2217://box:2000"}
            << "--port: given twice: RFC2217://box:2000 (rfc2217://box:2000)";
        QTest::newRow("list ports as JSON on stdout")
            << QStringList{"--list-ports", "--json", "-", "--port", "usb=12"} << "";
        QTest::newRow("list ports, JSON folder missing")
            << QStringList{"--list-ports", "--json", "DIR/none/p.json"}
            << "--json: no such folder: DIR/none";
        QTest::newRow("stray argument")
            << run + QStringList{"extra"} << "unexpected argument: extra";
        QTest::newRow("English") << run + QStringList{"--lang", "en"} << "";
        QTest::newRow("language not offered")
            << QStringList{"--lang", "zh_CN"} << "--lang: not zh or en: zh_CN";
        const QStringList station = {"--station", "--port", "COM3", "--port", "COM4"};
        QTest::newRow("station") << station << "";
        QTest::newRow("station, same port twice")
            << station + QStringList{"--port", "COM3"} << "--port: given twice: COM3";
        QTest::newRow("profile alone")
            << QStringList{"--profile", "s.json"} << "--profile needs --station";
        QTest::newRow("station and headless")
            << run + QStringList{"--station"} << "--station and --headless exclude each other";
        QTest::newRow("station, profile and ports")
            << station + QStringList{"--profile", "s.json"}
            << "--station takes --profile or --port, not both";
        const QString postgresql = "postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME";
        QTest::newRow("results on a server")
            << run + QStringList{"--results", "postgresql://u:p%40s@db:5433/line3"} << "";
        QTest::newRow("results, no such kind")
            << run + QStringList{"--results", "mysql://u@db/x"}
            << "--results: not sqlite:PATH, " + postgresql + " or none: mysql://u@db/x";
        QTest::newRow("results, no database")
            << run + QStringList{"--results", "postgresql://u@db"}
            << "--results: not " + postgresql + ": postgresql://u@db";
        QTest::newRow("results, no user") << run + QStringList{"--results", "postgresql://db/x"}
                                          << "--results: not " + postgresql + ": postgresql://db/x";
        QTest::newRow("results, sqlite without a file")
            << run + QStringList{"--results", "sqlite:"}
            << "--results: sqlite: needs a file: sqlite:PATH";
        QTest::newRow("report over its own store")
            << QStringList{"--report", "--results", "sqlite:DIR/file", "--csv", "DIR/./file"}
            << "--csv and --results name the same file: DIR/file";
        QTest::newRow("report as JSON on stdout, a day")
            << QStringList{"--report", "--json", "-", "--since", "2026-12-07"} << "";
        QTest::newRow("report, a time not a time")
            << QStringList{"--report", "--until", "yesterday"}
            << "--until: not a day (2026-12-07) or a time (2026-12-07T08:00): yesterday";
        QTest::newRow("report and headless")
            << run + QStringList{"--report"} << "--report and --headless exclude each other";
        QTest::newRow("report without a store")
            << QStringList{"--report", "--results", "none"}
            << "--report needs a store: --results none keeps none";
        QTest::newRow("module serial") << run + QStringList{"--module-serial", "SN-7"} << "";
        QTest::newRow("module serial, module after module")
            << run + QStringList{"--module-serial", "SN-7", "--loop"}
            << "--module-serial names one module: one --port, without --loop";
        QTest::newRow("every looped module kept for one array")
            << run + QStringList{"--loop", "--json", "DIR/r.json"}
            << "--json keeps every module for one array at the end: with --loop, use "
               "--json-lines";
        QTest::newRow("module serial in the station")
            << station + QStringList{"--module-serial", "SN-7"}
            << "--module-serial needs --headless";
        QTest::newRow("since without report")
            << run + QStringList{"--since", "2026-12-07"} << "--since needs --report";
    }
    void checks()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).canonicalPath();
        QFile file(folder + "/file");
        QVERIFY(file.open(QIODevice::WriteOnly));
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(file.fileName(), folder + "/link"));
#endif
        arguments.replaceInStrings("DIR", folder);
        CommandLine line;
        QVERIFY(line.parser.parse(QStringList{"rw47hn-upgrader"} + arguments));
        const QString found = line.check();
        if (problem.isEmpty()) {
            QCOMPARE(found, QString());
            if (line.parser.isSet(line.logDir))
                QVERIFY(QFileInfo(line.parser.value(line.logDir)).isDir());
        } else
            QVERIFY2(found.startsWith(problem.replace("DIR", folder)), qPrintable(found));
    }

    // --loop implies --wait; the headless options carry what was given.
    void headlessOptions()
    {
        CommandLine line;
        QVERIFY(line.parser.parse({"rw47hn-upgrader", "--headless", "--loop", "--port", "a",
                                   "--port", "b", "--image", "f", "--timeout", "7"}));
        const HeadlessOptions options = line.headlessOptions();
        QCOMPARE(options.ports, (QStringList{"a", "b"}));
        QCOMPARE(options.timeoutSeconds, 7);
        QVERIFY(options.loop && options.wait);
    }

    // What QApplication takes for itself is left out before the first parse, nothing else.
    void withoutQtOptions()
    {
        const QStringList arguments = {
            "rw47hn-upgrader", "-platform", "offscreen", "--port", "a",
            "--style=fusion",  "-reverse",  "--name",    "x",      "--bogus"};
        QCOMPARE(CommandLine::withoutQtOptions(arguments),
                 (QStringList{"rw47hn-upgrader", "--port", "a", "--bogus"}));
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
