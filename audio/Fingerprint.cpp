// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/Fingerprint.h"

#include <chromaprint.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include "fsys/IoError.h"

namespace {

constexpr long kRate = 11025;

struct TDecoderFree {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
// A context is made and freed one at a time: what Chromaprint sets up for its transform is not
// promised to be safe to set up from several threads at once.
std::mutex& ContextMutex() {
  static std::mutex mutex;
  return mutex;
}

struct TContextFree {
  void operator()(ChromaprintContext* context) const {
    const std::lock_guard<std::mutex> lock(ContextMutex());
    chromaprint_free(context);
  }
};

ChromaprintContext* NewContext() {
  const std::lock_guard<std::mutex> lock(ContextMutex());
  return chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT);
}

// The library's start, once per process (a no-op since libmpg123 1.27, needed before it).
void StartDecoderLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// A decoder that gives 16-bit mono samples at kRate, whatever the file's own rate and channels.
std::unique_ptr<mpg123_handle, TDecoderFree> NewDecoder() {
  StartDecoderLibrary();
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, TDecoderFree> decoder(mpg123_new(nullptr, &error));
  if (!decoder) {
    return decoder;
  }
  mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_MONO, 0);
  mpg123_param(decoder.get(), MPG123_FORCE_RATE, kRate, 0);
  mpg123_format_none(decoder.get());
  mpg123_format(decoder.get(), kRate, MPG123_MONO, MPG123_ENC_SIGNED_16);
  return decoder;
}

}  // namespace

TFingerprint FingerprintFile(const std::string& path) {
  TFingerprint print;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    print.error = IoErrorReason(errno);
    return print;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    print.error = "não é um arquivo comum";
    return print;
  }
  if (info.st_size == 0) {
    close(fd);
    print.error = "arquivo vazio";
    return print;
  }
  auto decoder = NewDecoder();
  std::unique_ptr<ChromaprintContext, TContextFree> context(NewContext());
  if (!decoder || !context) {
    close(fd);
    print.error = "sem memória";
    return print;
  }
  // The decoder reads through the descriptor; closing the decoder does not close it.
  if (mpg123_open_fd(decoder.get(), fd) != MPG123_OK) {
    close(fd);
    print.error = "não é áudio MPEG";
    return print;
  }
  chromaprint_start(context.get(), static_cast<int>(kRate), 1);
  std::array<short, 8192> samples{};
  std::size_t wanted = static_cast<std::size_t>(kRate) * kFingerprintSeconds;
  std::size_t fed = 0;
  int status = MPG123_OK;
  while (fed < wanted) {
    std::size_t bytes = 0;
    status = mpg123_read(decoder.get(), samples.data(), sizeof samples, &bytes);
    std::size_t count = std::min(bytes / sizeof(short), wanted - fed);
    if (count > 0) {
      chromaprint_feed(context.get(), samples.data(), static_cast<int>(count));
      fed += count;
    }
    if (status == MPG123_NEW_FORMAT || (status == MPG123_OK && bytes > 0)) {
      continue;
    }
    if (status != MPG123_OK) {
      break;
    }
  }
  close(fd);
  if (status != MPG123_OK && status != MPG123_DONE && status != MPG123_NEW_FORMAT && fed == 0) {
    print.error = "não é áudio MPEG";
    return print;
  }
  // Less than a few seconds of sound holds no fingerprint worth comparing.
  if (fed < static_cast<std::size_t>(kRate) * 3) {
    print.error = fed == 0 ? "não é áudio MPEG" : "som curto demais";
    return print;
  }
  std::uint32_t* raw = nullptr;
  int size = 0;
  if (chromaprint_finish(context.get()) != 1 ||
      chromaprint_get_raw_fingerprint(context.get(), &raw, &size) != 1) {
    print.error = "não foi possível calcular a impressão do som";
    return print;
  }
  print.values.assign(raw, raw + size);
  chromaprint_dealloc(raw);
  return print;
}
