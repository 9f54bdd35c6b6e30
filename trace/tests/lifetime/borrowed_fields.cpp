// Compiled by clang with -Werror: the legitimate ways of building fields raise no dangling warning,
// so the warnings of dangling_fields.cpp come from the borrows alone.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "trace/trace.h"

int main() {
  const std::string who = "guest";
  const std::runtime_error refused("refused");
  const std::array<unsigned char, 2> raw{1, 2};

  // Temporaries inside the emitting call live until it returns.
  trace::info("login", "checking", trace::field("who", std::string("guest")),
              trace::field("why", trace::as_error(std::runtime_error("refused"))),
              trace::field("letter", 'x'));
  const auto span = trace::info_span("login", trace::field("who", who + "!"));
  span.record("attempt", 2);
  span.record("who", std::string("guest"));

  // Copied values, views, C strings and lvalues may be kept.
  const trace::Field count = trace::field("count", std::int64_t{3} + 1);
  const trace::Field share = trace::field("share", 0.5);
  const trace::Field some = trace::field("some", std::optional<int>(7));
  const trace::Field none = trace::field("none", std::nullopt);
  const trace::Field view = trace::field("view", std::string_view(who));
  const trace::Field c_string = trace::field("c_string", who.c_str());
  const trace::Field bytes = trace::field("bytes", std::span<const unsigned char>(raw));
  const trace::Field named = trace::field("who", who);
  const trace::Field marked = trace::field("why", trace::as_error(refused));
  const trace::Field literal("message", trace::Value::string("step done"));
  const std::array fields{trace::field("user", "guest"), trace::field("declared")};
  trace::info("login", count, share, some, none, view, c_string, bytes, named, marked, literal,
              fields[0], fields[1]);
  return 0;
}
