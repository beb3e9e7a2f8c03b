// The command line of every program, on CLI11, in one layout:
//
//   usage: NAME [options] ARGUMENTS...
//   what the program does
//
//   arguments:
//     ARGUMENT            what it is
//
//   options:
//     -h,--help           print this help and exit
//     --option VALUE      what it sets
//
//   environment:
//     VARIABLE            what it changes
//
// --help prints this on standard output with status 0.  A wrong call (an
// unknown option, a malformed or missing value, an argument too many or too
// few) prints "NAME: what is wrong" and the usage line on standard error and
// gives status 2; an unknown option is named before anything else is
// checked.  Option values are read by the program's own rules (its number
// rule, its names), which refuse a value by naming the option and the text.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// A variable of the environment that a program reads, for its help.
struct environment_variable {
  std::string name, meaning;
};

// The help layout above.
class help_layout : public CLI::Formatter {
 public:
  help_layout() {
    label("Usage", "usage");
    label("OPTIONS", "options");
    label("Positionals", "arguments");
    label("SUBCOMMAND", "COMMAND");
    column_width(24);
  }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::string out = make_usage(app, name);
    if (!app->get_description().empty()) out += app->get_description() + "\n";
    out += make_positionals(app);
    out += make_groups(app, mode);
    out += make_subcommands(app, mode);
    if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
    return out;
  }
  // An argument shows its name alone; an option its name and value.
  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->nonpositional() ? CLI::Formatter::make_option_opts(opt) : std::string();
  }
};

// Sets up `app` (made as CLI::App(description, NAME)) in the shared layout,
// with the variables of the environment the program reads.
inline void use_help_layout(CLI::App& app, const std::vector<environment_variable>& environment = {}) {
  const auto layout = std::make_shared<help_layout>();
  app.formatter(layout);
  app.option_defaults()->group("options");
  app.set_help_flag("-h,--help", "print this help and exit");
  if (environment.empty()) return;
  std::ostringstream footer;
  footer << "environment:\n";
  for (const auto& v : environment) CLI::detail::format_help(footer, v.name, v.meaning, layout->get_column_width());
  std::string text = footer.str();
  if (text.ends_with('\n')) text.pop_back();
  app.footer(text);
}

// The first line of the help: "usage: NAME [options] ARGUMENTS".
inline std::string usage_line(const CLI::App& app) {
  const std::string help = app.help();
  return help.substr(0, help.find('\n') + 1);
}

namespace detail {

// An argument that starts with '-' and is not a negative number.
inline bool looks_like_option(std::string_view a) {
  return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.';
}

}  // namespace detail

// Parses the command line.  Returns nothing when the program goes on, else
// its exit status: 0 after printing the help asked for, 2 after a wrong call
// (the message on standard error).  An exception thrown by an option's
// callback is a wrong call too, its message printed as it is.
inline std::optional<int> parse(CLI::App& app, int argc, const char* const* argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const std::exception& e) {  // CLI11's errors, and those of the programs' readers
    const std::vector<std::string> extra = app.remaining(true);
    std::string message = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e) && !extra.empty()) message = "unexpected argument " + extra.front();
    for (const std::string& a : extra)
      if (detail::looks_like_option(a)) {
        message = "unknown option " + a;
        break;
      }
    std::cerr << app.get_name() << ": " << message << "\n" << usage_line(app);
    return 2;
  }
}

// A whole number from lo to hi, from the value of a program's number rule
// (nothing for a value that is not one).
inline std::optional<int> whole_number(std::optional<double> v, int lo, int hi) {
  if (!v || !(*v >= lo && *v <= hi) || *v != double(int(*v))) return std::nullopt;
  return int(*v);
}

// The error an option's reader throws for a text it refuses: "--OPTION:
// 'TEXT' is not WHAT".
inline CLI::ValidationError refused(const std::string& option, const std::string& text, const std::string& what) {
  return CLI::ValidationError(option, "'" + text + "' is not " + what);
}

// An option of one value, read into `into` by `read` (the text to a
// std::optional of a value `into` takes, nothing for a text it refuses,
// which is then refused as not `what`).  `value_name` stands for the value
// in the help.
template <class T, class Read>
CLI::Option* add_value(CLI::App& app, const std::string& option, const std::string& value_name, T& into, Read read,
                       const std::string& what, const std::string& description) {
  return app
      .add_option_function<std::string>(
          option,
          [&into, read, option, what](const std::string& text) {
            const auto v = read(text);
            if (!v) throw refused(option, text, what);
            into = *v;
          },
          description)
      ->option_text(value_name)
      ->type_name(value_name);
}

}  // namespace base
