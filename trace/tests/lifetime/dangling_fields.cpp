// Compiled by clang with -verify: each marked line must warn, and no other line may. Every kind of
// argument that a field or a value borrows is kept here past the temporary it was built from.
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "trace/value.h"

namespace {

struct Point {
  int x;
  int y;
};
std::ostream& operator<<(std::ostream& out, const Point& point) {
  return out << point.x << ',' << point.y;
}

struct Refusal {};
std::ostream& operator<<(std::ostream& out, const Refusal&) { return out << "refused"; }

struct Holder {
  // expected-warning@+1 {{binds to a temporary object}}
  Holder() : kept(trace::field("who", std::string("guest"))) {}
  trace::Field kept;  // expected-note {{declared here}}
};

trace::Field returned() {
  const std::string who = "guest";
  return trace::field("who", who);  // expected-warning {{local variable 'who' returned}}
}

}  // namespace

int main() {
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field text = trace::field("who", std::string("guest"));
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field debug = trace::field("where", Point{1, 2});
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field error = trace::field("why", std::runtime_error("refused"));
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field marked = trace::field("why", trace::as_error(Refusal{}));
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::ErrorRef<Refusal> ref = trace::as_error(Refusal{});
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field maybe = trace::field("maybe", std::optional<std::string>("guest"));
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field bytes = trace::field("bytes", std::vector<unsigned char>{1, 2});
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field letter = trace::field("letter", 'x');
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Value value = trace::to_value(std::string("guest"));
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Value refusal = trace::to_value(trace::as_error(Refusal{}));
  // expected-warning@+1 {{will be destroyed at the end of the full-expression}}
  const trace::Field built("who", trace::to_value(std::string("guest")));
  const Holder holder;
  const trace::Field kept[] = {text,
                               debug,
                               error,
                               marked,
                               trace::field("ref", ref),
                               maybe,
                               bytes,
                               letter,
                               built,
                               holder.kept,
                               returned(),
                               {"value", value},
                               {"refusal", refusal}};
  static_cast<void>(kept);
}
