#include "commandline.h"

#include "networkport.h"

#include "portidentity.h"
#include "reportfile.h"
#include "seriallink.h"
#include "setupchecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr int MaxTimeoutSeconds = 86400;

#ifdef Q_OS_WIN
const char *const ExamplePort = "COM3";
#else
const char *const ExamplePort = "/dev/ttyUSB0 or a /dev/serial/by-id/ link";
#endif

// What the options are for, as --help says it, where that takes more than a line.
const char *const ImageHelp = "Firmware image (.ufw), as if chosen in the dialog.";
const char *const BaudHelp =
    "Rate to open the ports at: 9600, 115200, 460800, 921600 or 1000000 (default 115200).";
const char *const StartHelp =
    "Open the port and start the upgrade at once; with --station, start every position.";
const char *const TimeoutHelp =
    "Headless: give a module up when no frame came from it for SECONDS, 1 to 86400 "
    "(default 30).";
const char *const JsonHelp =
    "Headless without --loop: write the results to FILE as a JSON array at the end. With "
    "--list-ports: the ports as a JSON array, to FILE, or to stdout when FILE is -.";
const char *const JsonLinesHelp =
    "Headless: append one JSON object per module to FILE as each module ends.";
const char *const LogDirHelp =
    "Write a log file per port session (window) or per module (headless) to DIR, "
    "made with its parents when missing. The window logs to its data folder by default.";
const char *const LoopHelp =
    "Headless: after each module wait for the next one on the same port (unplugged and "
    "plugged in again), until interrupted. Implies --wait; records go to --json-lines, not "
    "--json.";
const char *const ListPortsHelp =
    "List the serial ports the system reports (name, description, manufacturer, "
    "serial number, VID:PID) and exit; needs no display.";
const char *const LangHelp =
    "Language of the window and of the --verbose lines: zh (Chinese, the default) or en. "
    "The window otherwise keeps the language last chosen in its menu.";
const char *const StationNameHelp =
    "The station's name in the results store (default: the host name).";
const char *const ModuleSerialHelp =
    "Headless, one --port without --loop: the module's serial, for its records.";
const char *const ReportHelp =
    "Print the yield by day, station, position and image from the results store (--results) "
    "as a table, or write it with --json FILE (- for stdout) or --csv FILE; needs no display.";
const char *const SinceHelp =
    "Report: modules started from TIME on: a day (2026-12-07) or a time (2026-12-07T08:00), "
    "local unless it says otherwise.";
const char *const UntilHelp = "Report: modules started before TIME; a day counts whole.";
const char *const StationHelp =
    "Open the production station window: the last set-up, the one in --profile, or "
    "a new one from --port (repeated), --image, --baud, --json-lines and --log-dir.";

QString portHelp()
{
    return QStringLiteral("Port to use, for example %1. In the window: put NAME in the port box. "
                          "Headless: give it once per module; serial=SERIAL or usb=VID:PID (4 hex "
                          "digits each) finds the one adapter that has them, under whatever "
                          "name the system gives it (see --list-ports).")
        .arg(QLatin1String(ExamplePort));
}

QString resultsHelp()
{
    return QStringLiteral("Headless and station: where each module's record is kept: sqlite:PATH, "
                          "postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME (without a password, "
                          "libpq's PGPASSWORD or ~/.pgpass), or none. Default: %1. Records a "
                          "server cannot take wait in %2 and go when it is back.")
        .arg(QDir::toNativeSeparators(ResultsTarget::defaultPath()),
             QDir::toNativeSeparators(ResultsTarget::outboxPath()));
}

} // namespace

CommandLine::CommandLine()
    : port("port", portHelp(), "NAME"), image("image", ImageHelp, "FILE"),
      baud("baud", BaudHelp, "RATE"), start("start", StartHelp),
      headless("headless", "Upgrade without a window; needs no display."),
      timeout("timeout", TimeoutHelp, "SECONDS", "30"),
      verbose("verbose", "Headless: print every log line on stderr."),
      debug("debug", "Headless and station: keep the debug output (a line per byte)."),
      json("json", JsonHelp, "FILE"), jsonLines("json-lines", JsonLinesHelp, "FILE"),
      logDir("log-dir", LogDirHelp, "DIR"),
      logLines("log-lines", "Window: lines the log area keeps (default 10000).", "N", "10000"),
      wait("wait", "Headless: wait for ports that do not exist yet."), loop("loop", LoopHelp),
      listPorts("list-ports", ListPortsHelp), lang("lang", LangHelp, "LANG"),
      station("station", StationHelp),
      profile("profile", "Station: open the station file FILE.", "FILE"),
      results("results", resultsHelp(), "STORE"),
      stationNameOption("station-name", StationNameHelp, "NAME"),
      moduleSerial("module-serial", ModuleSerialHelp, "TEXT"), report("report", ReportHelp),
      csv("csv", "Report: write it to FILE as CSV.", "FILE"), since("since", SinceHelp, "TIME"),
      until("until", UntilHelp, "TIME")
{
    parser.setApplicationDescription(
        "Upgrades the firmware of RW47HN modules over serial ports.\n"
        "Exit status, headless: 0 every module succeeded, 1 a module reported failure, "
        "2 a port could not be used or finish, a report or log could not be written, or the "
        "options were refused; 129, 130 or 143 when interrupted during a module.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({port,         image,    baud,    start,   headless,
                       timeout,      verbose,  debug,   json,    jsonLines,
                       logDir,       logLines, wait,    loop,    listPorts,
                       lang,         station,  profile, results, stationNameOption,
                       moduleSerial, report,   csv,     since,   until});
}

QString CommandLine::check() const
{
    if (const QString problem = checkFilesNamedOnce(); !problem.isEmpty())
        return problem;
    if (parser.isSet(listPorts))
        return parser.value(json) == QLatin1String("-") ? QString() : checkReportFile(json);
    if (parser.isSet(baud) && !OfferedBaudRates.contains(parser.value(baud)))
        return "--baud: not an offered rate: " + parser.value(baud);
    bool ok = false;
    if (parser.value(logLines).toInt(&ok) <= 0 || !ok)
        return "--log-lines: not a positive number of lines: " + parser.value(logLines);
    if (parser.isSet(lang) && !Language::fromOption(parser.value(lang)))
        return "--lang: not zh or en: " + parser.value(lang);
    if (const QString problem = checkResults(); !problem.isEmpty())
        return problem;
    if (const QString problem = checkModuleSerial(); !problem.isEmpty())
        return problem;
    if (parser.isSet(report))
        return checkReport();
    if (const QString problem = makeLogFolder(); !problem.isEmpty())
        return problem;
    if (parser.isSet(station) || parser.isSet(profile))
        return checkStation();
    return parser.isSet(headless) ? checkHeadless() : QString();
}

QString CommandLine::checkStation() const
{
    if (!parser.isSet(station))
        return "--profile needs --station";
    if (parser.isSet(headless))
        return "--station and --headless exclude each other";
    if (parser.isSet(profile) && parser.isSet(port))
        return "--station takes --profile or --port, not both";
    if (const QString problem = checkTimeout(); !problem.isEmpty())
        return problem;
    if (const QString problem = checkPorts(); !problem.isEmpty())
        return problem;
    return checkReportFile(jsonLines);
}

// One file given to two options would be read and replaced, or appended to and replaced, in
// one run: a report written over the history of every earlier run, or over the image.
QString CommandLine::checkFilesNamedOnce() const
{
    QList<QPair<QString, QString>> named; // the option and its file
    for (const QCommandLineOption *option : {&json, &csv, &jsonLines, &logDir, &image, &profile}) {
        // Standard output, for the port list and the report.
        const bool toStdout = (parser.isSet(listPorts) || parser.isSet(report)) &&
                              (option == &json || option == &csv) &&
                              parser.value(*option) == QLatin1String("-");
        if (!toStdout)
            named.append({"--" + option->names().first(), parser.value(*option)});
    }
    // A report written over the store it is made from, or a store opened as the image.
    if (parser.isSet(results)) {
        const ResultsTarget target = resultsTarget();
        if (target.kind == ResultsTarget::Kind::Sqlite)
            named.append({QStringLiteral("--results"), target.path});
    }
    return SetupChecks::sameFileNamedTwice(named).problem;
}

// A station's first run names a folder that is not there yet: it is made, with its parents,
// for the window as for a headless run; one that cannot be made is refused with the reason.
QString CommandLine::makeLogFolder() const
{
    if (!parser.isSet(logDir))
        return {};
    const QString folder = parser.value(logDir);
    const QFileInfo info(folder);
    if (info.isDir())
        return {};
    if (info.exists())
        return "--log-dir: not a folder: " + folder;
    std::error_code error;
#ifdef Q_OS_WIN
    std::filesystem::create_directories(std::filesystem::path(folder.toStdWString()), error);
#else
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
#endif
    if (error)
        return QStringLiteral("--log-dir: cannot make %1: %2")
            .arg(folder, QString::fromLocal8Bit(error.message().c_str()));
    return {};
}

QString CommandLine::checkHeadless() const
{
    if (!parser.isSet(port))
        return "--headless needs at least one --port";
    if (!parser.isSet(image))
        return "--headless needs --image";
    if (const QString problem = checkTimeout(); !problem.isEmpty())
        return problem;
    // A loop runs for weeks: its modules are appended as they end, never held for an array.
    if (parser.isSet(loop) && parser.isSet(json))
        return "--json keeps every module for one array at the end: with --loop, use "
               "--json-lines";
    if (!parser.positionalArguments().isEmpty())
        return "unexpected argument: " + parser.positionalArguments().first();
    if (const QString problem = checkPorts(); !problem.isEmpty())
        return problem;
    if (const QString problem = checkReportFile(json); !problem.isEmpty())
        return problem;
    return checkReportFile(jsonLines);
}

QString CommandLine::checkTimeout() const
{
    bool ok = false;
    const int seconds = parser.value(timeout).toInt(&ok);
    if (!ok || seconds < 1 || seconds > MaxTimeoutSeconds)
        return "--timeout: not a number of seconds from 1 to 86400: " + parser.value(timeout);
    return {};
}

// One serial names one module: a run over several, or module after module, would give them all
// the same.
QString CommandLine::checkModuleSerial() const
{
    if (!parser.isSet(moduleSerial))
        return {};
    if (!parser.isSet(headless))
        return "--module-serial needs --headless";
    if (parser.isSet(loop) || parser.values(port).size() > 1)
        return "--module-serial names one module: one --port, without --loop";
    if (parser.value(moduleSerial).trimmed().isEmpty())
        return "--module-serial: an empty serial";
    return {};
}

QString CommandLine::checkPorts() const
{
    const QString problem = SetupChecks::portsProblem(parser.values(port)).problem;
    return problem.isEmpty() ? problem : "--port: " + problem;
}

// A report must be writable before any module is touched, not found unwritable after.
QString CommandLine::checkReportFile(const QCommandLineOption &option) const
{
    if (!parser.isSet(option))
        return {};
    const QString path = parser.value(option);
    // /dev/null or a FIFO is written in place: its folder is not written to.
    const ReportTarget target = reportTarget(path);
    if (target == ReportTarget::CharacterDevice || target == ReportTarget::Fifo)
        return {};
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("--%1: no such folder: %2")
            .arg(option.names().first(), folder.filePath());
    if (!folder.isWritable())
        return QStringLiteral("--%1: cannot write in %2")
            .arg(option.names().first(), folder.filePath());
    return {};
}

QStringList CommandLine::withoutQtOptions(const QStringList &arguments)
{
    // QGuiApplication's, the X11 platform's and QApplication's own, as Qt 5.15 and 6 know them.
    static const QSet<QString> withValue = {"platform",        "platformpluginpath",
                                            "platformtheme",   "plugin",
                                            "qwindowgeometry", "geometry",
                                            "qwindowtitle",    "title",
                                            "qwindowicon",     "icon",
                                            "display",         "name",
                                            "visual",          "session",
                                            "style",           "stylesheet"};
    static const QSet<QString> flags = {"reverse", "testability", "widgetcount", "nograb",
                                        "dograb",  "sync",        "qdevel",      "qdebug"};
    static const QStringList withJoinedValue = {"style=", "stylesheet=", "qmljsdebugger="};
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(2)
                       : argument.startsWith(QLatin1Char('-'))  ? argument.mid(1)
                                                                : QString();
        if (i > 0 && withValue.contains(name))
            ++i; // and its value
        else if (i == 0 || !(flags.contains(name) ||
                             std::any_of(withJoinedValue.begin(), withJoinedValue.end(),
                                         [&](const QString &p) { return name.startsWith(p); })))
            kept << argument;
    }
    return kept;
}

HeadlessOptions CommandLine::headlessOptions() const
{
    HeadlessOptions options;
    options.ports = parser.values(port);
    options.image = parser.value(image);
    if (parser.isSet(baud))
        options.baud = parser.value(baud);
    options.timeoutSeconds = parser.value(timeout).toInt();
    options.verbose = parser.isSet(verbose);
    options.debug = parser.isSet(debug);
    options.jsonPath = parser.value(json);
    options.jsonLinesPath = parser.value(jsonLines);
    options.logDir = parser.value(logDir);
    options.loop = parser.isSet(loop);
    options.wait = options.loop || parser.isSet(wait);
    options.results = resultsTarget();
    options.stationName = stationName();
    options.moduleSerial = parser.value(moduleSerial).trimmed();
    return options;
}

Language::Code CommandLine::language() const
{
    if (const auto given = Language::fromOption(parser.value(lang)))
        return *given;
    if (parser.isSet(headless))
        return Language::Code::Chinese;
    return Language::saved().value_or(Language::Code::Chinese);
}
