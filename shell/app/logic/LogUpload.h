#pragma once
#include "core/webservices/WebServiceResult.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace plenk {

// A log goes to the service in pieces of 2 MiB, each Base64-encoded.
constexpr std::size_t kLogPieceSize = 2 * 1024 * 1024;
constexpr int kLogPieceAttempts = 5;

// Results of UploadTodaysLog.
enum LogUploadResult { kNoLogToday = 0, kLogUploaded = 1, kLogPieceFailed = 2 };

// <home>/data/logs/YYYY-MM-DD.log of that day.
std::string TodaysLogPath(const std::string& homeFolder, const std::tm& now);

// The name sent with every piece: "9h-5m-3s_2026-12-11.log".
std::string LogUploadName(const std::tm& now);

// Sends one piece (file name, Base64 text); 1 when the service took it.
using LogPieceSender = std::function<WebServiceResult(const std::string& name, const std::string& base64)>;

// Sends today's log piece by piece, each up to 5 times. An empty log sends
// nothing and counts as uploaded; anything at the day's name but a regular
// file (or a link to one) is no log today.
int UploadTodaysLog(const std::string& homeFolder, const std::tm& now, const LogPieceSender& send);

}  // namespace plenk
