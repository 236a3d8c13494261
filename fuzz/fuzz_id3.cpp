// Arbitrary bytes into the ID3v1 and ID3v2 parsers, and render-then-parse of what they give.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/Windows1252.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void CheckV2Texts(const TID3v2& tag) {
  for (const std::string* text :
       {&tag.Title(), &tag.Artist(), &tag.Album(), &tag.Year(), &tag.Genre(), &tag.Comment(), &tag.Composer(),
        &tag.Encoder(), &tag.Rights(), &tag.Language(), &tag.Link()}) {
    Check(IsValidUtf8(*text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TID3v1 v1;
  if (v1.Parse(bytes.substr(0, 128)) && v1.Present()) {
    Check(IsValidUtf8(v1.Title()) && IsValidUtf8(v1.Comment()));
    TID3v1 again;
    Check(again.Parse(v1.Render()) && again.Present());
    Check(again.Title() == v1.Title() && again.Artist() == v1.Artist() &&
          again.GenreCode() == v1.GenreCode());
  }

  // The first byte chooses how long the file claims to be beyond the bytes given.
  const std::int64_t fileLength = static_cast<std::int64_t>(size) + (size > 0 ? data[0] % 4 : 0) * 1000;
  TID3v2 v2;
  v2.Parse(bytes, fileLength);
  CheckV2Texts(v2);

  // Render what was read, parse it again: the same fields, except where the writer's limits apply.
  const std::string rendered = v2.Render(4096);
  TID3v2 back;
  Check(back.Parse(rendered, static_cast<std::int64_t>(rendered.size())));
  Check(back.Present() && back.VersionCode() == 3 && back.Track() == v2.Track());
  CheckV2Texts(back);
  Check(back.Title().empty() == v2.Title().empty());
  return 0;
}
