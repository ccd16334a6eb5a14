// The temporary file of an atomic write, on every system: created under a
// fresh name beside the target, and removed again unless it was committed
// (moved over the target). The system calls come from `System` (FileIO.cpp,
// FileIOWin.cpp); not installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardel_format {

// System provides:
//   Path, Handle, Error          a path string, an owner of an open file
//                                (closing it when destroyed), an error code
//   Error Open(path, Handle*)    creates the file exclusively: 0, or an error
//   bool Retry(Error)            another name may be tried (the name is taken,
//                                or the call was interrupted)
//   Error kTaken                 what Create answers when every name tried was
//   void Random(uint8_t (&)[8], int attempt)   fresh bytes for one attempt
//   void Remove(path)
template <typename System>
class TempFile {
 public:
  using Path = typename System::Path;
  using Error = typename System::Error;

  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates "<prefix>.<name>.XXXXXXXX", the X random letters and digits;
  // `prefix` is the folder with its separator. The name part is cut so that
  // a target name near the system's limit still leaves room for the suffix.
  // 0 or an error.
  Error Create(const Path& prefix, const Path& name) {
    using Char = typename Path::value_type;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Path& path = name_.path;
    path = prefix;
    path += Char('.');
    path += name.substr(0, 200);
    path += Char('.');
    const std::size_t tail = path.size();
    path.append(8, Char('X'));
    for (int attempt = 0; attempt < 100; ++attempt) {
      uint8_t random[8];
      System::Random(random, attempt);
      for (std::size_t i = 0; i < 8; ++i)
        path[tail + i] = static_cast<Char>(kChars[random[i] % (sizeof kChars - 1)]);
      const Error err = System::Open(path, &file_);
      if (!err) {
        name_.created = true;
        return 0;
      }
      if (!System::Retry(err)) return err;
    }
    return System::kTaken;
  }

  const Path& path() const { return name_.path; }
  typename System::Handle& file() { return file_; }
  // The file is the target now: it stays.
  void Committed() { name_.created = false; }

 private:
  // Removes the file it names when it was created and not committed;
  // declared before the handle, so that the file is closed first.
  struct Name {
    Path path;
    bool created = false;
    Name() = default;
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    ~Name() {
      if (created) System::Remove(path);
    }
  };

  Name name_;
  typename System::Handle file_;
};

}  // namespace vardel_format
