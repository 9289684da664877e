#include "app/flags.h"

#include "app/settings.h"

namespace fv {
namespace {

enum class Kind { boolean, text };

struct FlagDef {
  const char* name;
  Kind kind;
};

const FlagDef kFlags[] = {{"ask-consent", Kind::boolean}, {"dev", Kind::boolean},
                          {"fleet", Kind::text}};

const FlagDef* findFlag(const std::string& name) {
  for (const auto& f : kFlags)
    if (name == f.name) return &f;
  return nullptr;
}

bool parseBool(const std::string& v, bool& out) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") {
    out = true;
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

std::string usageText(const std::string& program) {
  const auto& s = currentSettings();
  std::string u = "Usage of " + program + ":\n";
  u += "  -ask-consent\n    \t忽略這台電腦上既有的同意紀錄，再顯示一次首次啟動的同意畫面（測試用）\n";
  u += "  -dev\n    \t額外放行 " + s.devOrigin + " 等本機來源，並改開本機檢測頁\n";
  u += "  -fleet string\n    \t遙測伺服器位址（蓋過建置期設定，例：" + s.devOrigin + "）\n";
  return u;
}

FlagParse parseFlags(const std::vector<std::string>& args, bool devDefault,
                     const std::string& program) {
  FlagParse r;
  r.flags.dev = devDefault;
  auto fail = [&](const std::string& msg) {
    r.outcome = FlagParse::error;
    r.text = msg + "\n" + usageText(program);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // first non-flag argument ends the flags
    size_t dashes = (a[1] == '-') ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--" ends the flags
    std::string body = a.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + a);
    std::string name = body, value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      r.outcome = FlagParse::help;
      r.text = usageText(program);
      return r;
    }
    const FlagDef* def = findFlag(name);
    if (!def) return fail("flag provided but not defined: -" + name);
    if (def->kind == Kind::boolean) {
      bool v = true;
      if (hasValue && !parseBool(value, v))
        return fail("invalid boolean value \"" + value + "\" for -" + name + ": parse error");
      if (name == "dev") r.flags.dev = v;
      if (name == "ask-consent") r.flags.askConsent = v;
    } else {
      if (!hasValue) {
        if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
        value = args[++i];
      }
      r.flags.fleet = value;
    }
  }
  return r;
}

}  // namespace fv
