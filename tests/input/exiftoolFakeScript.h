#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// A stand-in for ExifTool's stay-open mode, written by the tests at run time: it appends every
// line it receives to a log file and answers each command as the command asks through
// arguments of its own ("-fake-..."), so tests can provoke every reply the daemon must handle.
//   "-fake-echo"          reply each argument of the command as one line
//   "-fake-sleep=MS"      wait before answering
//   "-fake-hold=PATH"     wait before answering until the file PATH is gone
//   "-fake-silent"        never answer this command
//   "-fake-lines=N"       answer N numbered lines before "{ready}"
//   "-fake-ready-inside"  answer " {ready}" (not an end mark) and then "{ready}tail"
//   "-fake-die"           end at once without answering
//   "-fake-env"           answer its TMPDIR and PATH variables
//   a path ending ".reply" answer the lines of that file
// Other commands get "ok" and a one-file write summary, then "{ready}". "-ver" alone answers a version, unless the
// script was made with answerVersion false. Every answer, once written, adds a line to fake-exiftool.answers; while
// a file "hold-quit" lies in the folder, the quit command ("-stay_open False") waits for it to go.
inline QString writeFakeExiftool(const QString &folder, bool answerVersion = true)
{
    const QString script = folder + "/fake-exiftool";
    const QString log = folder + "/fake-exiftool.log";
    QFile::remove(log);
    QFile::remove(folder + "/fake-exiftool.answers");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QString text = QStringLiteral(R"PY(#!/usr/bin/python3
import sys, time, os
LOG = %1
ANSWER_VERSION = %2
HOLD_QUIT = os.path.join(os.path.dirname(LOG), 'hold-quit')
log = open(LOG, 'ab', buffering=0)
answers = open(os.path.join(os.path.dirname(LOG), 'fake-exiftool.answers'), 'ab', buffering=0)
out = sys.stdout.buffer
args = []
for raw in sys.stdin.buffer:
    log.write(raw)
    line = raw.rstrip(b'\n').decode('utf-8', 'replace')
    if line != '-execute':
        args.append(line)
        continue
    cmd, args = args, []
    if cmd[:2] == ['-stay_open', 'False']:
        while os.path.exists(HOLD_QUIT):
            time.sleep(0.01)
        sys.exit(0)
    own = [a for a in cmd if a not in ('-charset', 'filename=UTF8')]
    reply = []
    silent = False
    for a in own:
        if a.startswith('-fake-sleep='):
            time.sleep(int(a.split('=')[1]) / 1000.0)
        elif a.startswith('-fake-hold='):
            while os.path.exists(a.split('=', 1)[1]):
                time.sleep(0.01)
        elif a == '-fake-silent':
            silent = True
        elif a == '-fake-die':
            os._exit(3)
        elif a.startswith('-fake-lines='):
            reply += ['line %d' % i for i in range(int(a.split('=')[1]))]
        elif a == '-fake-env':
            reply += ['TMPDIR=' + os.environ.get('TMPDIR', '(none)'), 'PATH=' + os.environ.get('PATH', '')]
        elif a == '-fake-ready-inside':
            reply += [' {ready}', '{ready}tail']
    if '-fake-echo' in own:
        reply += own
    for a in own:
        if a.endswith('.reply'):
            reply += open(a, encoding='utf-8').read().splitlines()
    if own == ['-ver']:
        if not ANSWER_VERSION:
            continue
        reply = ['12.57-fake']
    if silent:
        continue
    if not reply:
        reply = ['ok', '    1 image files updated']
    out.write(('\n'.join(reply) + '\n').encode('utf-8'))
    if '{ready}tail' not in reply:
        out.write(b'{ready}\n')
    out.flush()
    answers.write(b'answered\n')
)PY")
                       .arg("'" + log + "'", answerVersion ? "True" : "False");
    f.write(text.toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

/// The lines the fake ExifTool has received so far.
inline QStringList fakeExiftoolLog(const QString &folder)
{
    QFile f(folder + "/fake-exiftool.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

/// How many answers the fake ExifTool has written so far.
inline int fakeExiftoolAnswers(const QString &folder)
{
    QFile f(folder + "/fake-exiftool.answers");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

/// Makes the file whose presence holds the fake ExifTool (see "-fake-hold" and "hold-quit").
inline bool holdFakeExiftool(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}
