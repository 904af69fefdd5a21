// POSIX entry point: hands the arguments over as wide text, each of which
// converts back to exactly the bytes typed.
#include <string>
#include <vector>

#include "app/entry_point.h"
#include "platform/posix/wide_text.h"

int main(int argc, char* argv[]) {
  std::vector<std::wstring> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(platform::WideFromBytes(argv[i]));
  }
  std::vector<const wchar_t*> wideArgv;
  wideArgv.reserve(arguments.size());
  for (const std::wstring& argument : arguments) {
    wideArgv.push_back(argument.c_str());
  }
  return QuennwickMain(argc, wideArgv.data());
}
