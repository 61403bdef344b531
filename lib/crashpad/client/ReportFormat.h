#pragma once

#include <map>
#include <string>

// A crash report is a text file of "name: value" lines, written by the
// crashing process from its fatal-signal handler:
//
//   signal: 11 SIGSEGV
//   code: 1                   si_code of the signal
//   address: 0x0000000000000010
//   pid: 4242
//   thread: 4243
//   time: 1717000000          unix seconds
//   annotation: format=minidump
//   annotation: version=1.0.0.1
//   backtrace:
//   /path/program(function+0x1c)[0x55d0c1a2b3c4]
//   ...                       one frame a line, innermost first
//
// Annotation values escape backslash, line feed and carriage return as \\, \n
// and \r, so each stays on its line. The annotations are those the process
// had when it crashed; the handler uploads a report with them, also when it
// uploads it in a later run of the process.
namespace crashpad::internal {

extern const char kReportSuffix[];  // ".crash"

bool isReportFileName(const std::string& name);

// The annotation lines of a report, formatted once when the handlers are
// installed, since the signal handler cannot format anything itself.
std::string formatAnnotationLines(const std::map<std::string, std::string>& annotations);

// The annotations recorded in a report.
std::map<std::string, std::string> readAnnotations(const std::string& report);

}  // namespace crashpad::internal
