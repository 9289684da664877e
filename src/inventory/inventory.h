// The two inventory queries the collector runs: the slow one (everything that
// rarely changes) and the fast one (current readings).
#pragma once

#include <chrono>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "report/holding.h"

namespace fv {

inline constexpr std::chrono::seconds slowTimeout{30};
inline constexpr std::chrono::seconds fastTimeout{25};

inline constexpr const char* slowQueryFailedText =
    "無法讀取系統資訊，請確認 Windows Management Instrumentation 服務正常運作";
inline constexpr const char* slowFormatText = "系統資訊格式無法解析";

// Never fail: trouble is reported inside the returned records.
slowData readSlow(const Context& ctx);
fastData readFast(const Context& ctx);

// The steps after running the script: decode the output and build the records.
slowData slowFromOutput(const Result<std::string>& output);
fastData fastFromOutput(const Result<std::string>& output);

}  // namespace fv
