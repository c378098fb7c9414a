/*
 * Shared output helpers: conversions between std::string and QString, the clock text, the error
 * line prefixed with the program's name, the check on a target file's folder, and the progress
 * line. TProgressLine decides once, when it is built, whether standard error is a terminal. Show
 * redraws the line after a carriage return and records that something is shown. Clear, which the
 * destructor also calls, wipes the line only in that case.
 */
#include "CliOutput.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

namespace lumeno {

const char *const kProgram = "lumeno-cli";

QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

std::string Utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

std::string ClockTimeText(const std::tm &tm)
{
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

void Err(const std::string &text)
{
    std::cerr << kProgram << ": " << text << std::endl;
}

void Err(const QString &text)
{
    Err(text.toStdString());
}

int CheckTargetFolder(const std::string &name, QString &file)
{
    // Command-line text is in the locale's encoding, hence fromLocal8Bit; only the folder is
    // checked, not whether the file itself can be written.
    file = QString::fromLocal8Bit(name.c_str());
    if (QFileInfo(file).absoluteDir().exists())
        return -1;
    Err(LumenoCli::tr("cannot write %1: the folder does not exist").arg(Q(name)));
    return exFile;
}

TProgressLine::TProgressLine() : FOn(::isatty(2) == 1) {}

TProgressLine::~TProgressLine()
{
    Clear();
}

void TProgressLine::Show(const std::string &text)
{
    if (!FOn)
        return;
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    FShown = true;
}

void TProgressLine::Clear()
{
    if (FOn && FShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        FShown = false;
    }
}

std::string TProgressLine::Bar(double done, int total)
{
    constexpr int width = 30;
    // Example: done 7.5 of total 10 gives 22 '#' and 8 '-'. A total of 0 or less gives an all '-'
    // bar, and a negative done is clamped to no '#' at all.
    const int filled = total > 0 ? std::min(width, static_cast<int>(done * width / total)) : 0;
    std::string bar = "[" + std::string(static_cast<size_t>(std::max(0, filled)), '#');
    bar.append(static_cast<size_t>(width - std::max(0, filled)), '-');
    return bar + "]";
}

} // namespace lumeno
