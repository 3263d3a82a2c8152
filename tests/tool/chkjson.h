// The JSON documents of zqbrd26-check as a program reads them: a strict
// parser (the grammar of RFC 8259, text checked to be UTF-8) and a check of
// a document against the schema the manual documents.  Every document the
// tool tests produce goes through both.
#ifndef TQ_TESTS_TOOL_CHKJSON_H
#define TQ_TESTS_TOOL_CHKJSON_H

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tqtest {
namespace json {

// Parses JSON text into a tree of Value nodes and checks a parsed report against the tool's
// documented layout. Parser moves one cursor through the text by recursive descent (value picks
// object, array, string, literal or number). It keeps only the first failure reason and reports
// the byte where parsing stopped. Value keeps object members in text order, and its str, num and
// list lookups give fallback results so the schema can read members without testing their kinds
// first. Schema::problems gathers one line per problem, and which keys it requires depends on the
// report's status and verb.
struct Value {
  // Only the fields that match kind carry meaning; a default Value is null.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  bool integer = false;  // a number written without fraction or exponent
  // Holds strtoll of the written number, so with a fraction or exponent only the leading digits
  // count: 2.5 is stored as 2 and 1e3 as 1.
  long long number = 0;
  std::string text;
  std::vector<Value> items;
  // Kept in text order; the parser rejects a repeated key, so get finds at most one match.
  std::vector<std::pair<std::string, Value>> members;

  // The member KEY, or null.
  const Value* get(const std::string& key) const {
    // Linear scan, returning the first member with that key.
    for (const auto& m : members) {
      if (m.first == key) return &m.second;
    }
    return nullptr;
  }
  // The member KEY as text ("" when it is not a string).
  std::string str(const std::string& key) const {
    const Value* v = get(key);
    return v != nullptr && v->kind == kString ? v->text : "";
  }
  // The member KEY as a number (-1 when it is null or missing).
  long long num(const std::string& key) const {
    const Value* v = get(key);
    return v != nullptr && v->kind == kNumber ? v->number : -1;
  }
  // Missing or non-array members give a function-static empty vector, so the returned reference
  // stays valid and a loop over it simply runs zero times.
  const std::vector<Value>& list(const std::string& key) const {
    static const std::vector<Value> none;
    const Value* v = get(key);
    return v != nullptr && v->kind == kArray ? v->items : none;
  }
};

class Parser {
 public:
  // Only a reference to the text is kept, so the string must outlive the parser.
  explicit Parser(const std::string& text) : s_(text) {}
  // The whole text as one value, with nothing but white space after it.
  bool parse(Value& out, std::string& why) {
    // The comma operator runs space only after value succeeded; then the cursor must sit at the
    // end. For "1 2", parsing stops at byte 2 with "text after the document".
    if (!value(out) || (space(), at_ != s_.size())) {
      // why_ is empty only when a value parsed but text remained.
      why = why_.empty() ? "text after the document" : why_;
      why += " at byte " + std::to_string(at_);
      return false;
    }
    return true;
  }

 private:
  // The first reason is kept, so later failures as the recursion unwinds do not overwrite it;
  // returning false lets callers write return fail(...).
  bool fail(const char* why) {
    if (why_.empty()) why_ = why;
    return false;
  }
  void space() {
    // Only JSON's four white space characters are skipped.
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
      ++at_;
    }
  }
  bool literal(const char* word) {
    std::string w = word;
    // compare clamps its count at the end of the text, so a truncated "tru" mismatches rather than
    // reading past the end.
    if (s_.compare(at_, w.size(), w) != 0) return fail("bad literal");
    at_ += w.size();
    return true;
  }
  bool value(Value& v) {
    space();
    if (at_ >= s_.size()) return fail("end of text");
    char c = s_[at_];
    if (c == '{') return object(v);
    if (c == '[') return array(v);
    if (c == '"') {
      v.kind = Value::kString;
      return string(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = Value::kBool;
      v.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = Value::kNull;
      return literal("null");
    }
    // Any other first character is tried as a number, so a stray byte such as ']' fails as "bad
    // number".
    return number(v);
  }
  bool number(Value& v) {
    size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9') return fail("bad number");
    // "01" and "-01" are rejected, while "0" and "0.5" pass because the next byte is not a digit.
    if (s_[at_] == '0' && at_ + 1 < s_.size() && s_[at_ + 1] >= '0' && s_[at_ + 1] <= '9') {
      return fail("number with a leading zero");
    }
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    v.integer = true;
    // A fraction or exponent clears integer, which the schema's whole-number checks rely on.
    if (at_ < s_.size() && (s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E')) {
      v.integer = false;
      while (at_ < s_.size() && std::string("0123456789.eE+-").find(s_[at_]) != std::string::npos) ++at_;
    }
    v.kind = Value::kNumber;
    v.number = std::strtoll(s_.substr(start, at_ - start).c_str(), nullptr, 10);
    return true;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Encodes a code point as UTF-8. For example, 0xE9 becomes 0xC3 (0xc0 | 3) and then 0xA9 (0x80 |
  // 0x29).
  void put(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  // One well-formed UTF-8 sequence at the cursor, copied to OUT.
  bool utf8(std::string& out) {
    unsigned char c = static_cast<unsigned char>(s_[at_]);
    // The lead byte fixes the sequence length; continuation bytes, 0xc0 and 0xc1 (overlong leads)
    // and 0xf5 and above get 0 and fail.
    size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // A sequence running past the end of the text is rejected before any continuation byte is
    // read.
    if (length == 0 || at_ + length > s_.size()) return fail("text that is not UTF-8");
    unsigned char c1 = static_cast<unsigned char>(s_[at_ + 1]);
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(s_[at_ + i]) & 0xc0) != 0x80) return fail("text that is not UTF-8");
    }
    // Second-byte limits: no overlong three- or four-byte forms, no encoded surrogates after 0xed,
    // and nothing above U+10FFFF after 0xf4.
    if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
        (c == 0xf4 && c1 >= 0x90)) {
      return fail("text that is not UTF-8");
    }
    out += s_.substr(at_, length);
    at_ += length;
    return true;
  }
  // Entered with the cursor on the opening quote; appends the decoded text to out and leaves the
  // cursor after the closing quote.
  bool string(std::string& out) {
    ++at_;  // the quote
    for (;;) {
      if (at_ >= s_.size()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      // Bytes below 0x20 must be escaped inside a string.
      if (c < 0x20) return fail("raw control character in a string");
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++at_;
        continue;
      }
      // A backslash as the last byte fails here instead of indexing past the end.
      if (++at_ >= s_.size()) return fail("unterminated escape");
      char e = s_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Four hex digits must remain; each is checked as it is read.
          if (at_ + 4 > s_.size()) return fail("short \\u escape");
          unsigned long cp = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hex(s_[at_++]);
            if (h < 0) return fail("bad \\u escape");
            cp = cp * 16 + static_cast<unsigned long>(h);
          }
          // Both halves of a surrogate pair are refused, so characters above U+FFFF can appear
          // only as raw UTF-8.
          if (cp >= 0xd800 && cp <= 0xdfff) return fail("a surrogate in a \\u escape");
          put(out, cp);
          break;
        }
        default: return fail("unknown escape");
      }
    }
  }
  bool array(Value& v) {
    v.kind = Value::kArray;
    ++at_;
    space();
    // An empty array, "[]" or "[ ]", holds no items.
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      Value item;
      if (!value(item)) return false;
      v.items.push_back(std::move(item));
      space();
      if (at_ >= s_.size()) return fail("unterminated array");
      if (s_[at_] == ']') {
        ++at_;
        return true;
      }
      // After a comma, value is called again; "[1,]" therefore fails with "bad number" at the ']'.
      if (s_[at_++] != ',') return fail("expected , or ]");
    }
  }
  bool object(Value& v) {
    v.kind = Value::kObject;
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      space();
      // After a comma a key must follow, so "{\"a\":1,}" fails with "expected a key".
      if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a key");
      std::string key;
      if (!string(key)) return false;
      // Checks the key against the members parsed so far.
      if (v.get(key) != nullptr) return fail("a key given twice");
      space();
      if (at_ >= s_.size() || s_[at_++] != ':') return fail("expected :");
      Value member;
      if (!value(member)) return false;
      v.members.emplace_back(key, std::move(member));
      space();
      if (at_ >= s_.size()) return fail("unterminated object");
      if (s_[at_] == '}') {
        ++at_;
        return true;
      }
      if (s_[at_++] != ',') return fail("expected , or }");
    }
  }

  const std::string& s_;
  size_t at_ = 0;
  std::string why_;
};

inline bool parse(const std::string& text, Value& out, std::string& why) {
  return Parser(text).parse(out, why);
}

// The value of a text escaped as the manual says, back to its bytes:
// "\\" is one backslash, "\xHH" the byte HH.
inline std::string unescapeBytes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled backslash yields one backslash and skips both characters.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- the schema -------------------------------------------------------------

class Schema {
 public:
  // Every problem of DOC, one per line; empty when it conforms.
  std::string problems(const Value& doc) {
    // Cleared on each call, so one Schema can check several documents.
    out_.clear();
    // A document that is not an object gets this single problem and no further checks.
    if (doc.kind != Value::kObject) return "the document is not an object\n";
    std::string verb = doc.str("verb");
    bool plan = verb == "plan";
    // num gives -1 when status is missing or not a number; that takes the non-error branch, and
    // whole then reports status.
    long long status = doc.num("status");
    // Keys allowed and required at the top level; members compares them with the document at the
    // end.
    std::set<std::string> keys = {"program", "version", "verb", "arguments", "productDescription",
                                  "status"};
    text(doc, "program", {"zqbrd26-check"});
    text(doc, "version", {});
    if (doc.str("version").find_first_not_of("0123456789.") != std::string::npos) {
      say("version is not a version");
    }
    text(doc, "verb", {"plan", "verify"});
    arrayOfText(doc, "arguments");
    text(doc, "productDescription", {});
    // Status 2 is an error report, whose only other keys are outcome and message.
    if (status == 2) {
      keys.insert({"outcome", "message"});
      whole(doc, "outcome", 0);
      message(doc.str("message"));
    } else {
      keys.insert({"directory", "mode", "modeFrom", "load", "files", "missing", "findings",
                   "warnings"});
      if (plan) keys.insert("totals");
      text(doc, "directory", {});
      text(doc, "mode", {"copy", "replace"});
      text(doc, "modeFrom", {"arguments", "set", "default"});
      const Value* load = doc.get("load");
      if (load == nullptr || load->kind != Value::kBool) say("load is not true or false");
      // A missing or non-boolean load counts as not loaded for the per-file checks.
      bool loaded = load != nullptr && load->boolean;
      if (plan && loaded) say("plan says it loaded");
      const Value* files = doc.get("files");
      if (files == nullptr || files->kind != Value::kArray) say("files is not an array");
      // When files is not an array, list yields nothing, so only the one problem above is
      // reported.
      for (const Value& row : doc.list("files")) file(row, plan, loaded);
      if (plan) rewrites(doc.get("totals"), "totals");
      arrayOfText(doc, "missing");
      for (const char* kind : {"findings", "warnings"}) {
        const Value* notes = doc.get(kind);
        if (notes == nullptr || notes->kind != Value::kArray) say(std::string(kind) + " is not an array");
        for (const Value& n : doc.list(kind)) note(n);
      }
      // Status must be 0 with no findings and 1 otherwise; two findings with status 0 are reported
      // here.
      if (status != (doc.list("findings").empty() ? 0 : 1)) say("status does not follow the findings");
    }
    whole(doc, "status", 0);
    members(doc, keys, "the document");
    return out_;
  }

 private:
  void say(const std::string& problem) { out_ += problem + "\n"; }
  // Reports every undocumented key and every absent required key, each on its own line.
  void members(const Value& v, const std::set<std::string>& keys, const std::string& what) {
    if (v.kind != Value::kObject) return say(what + " is not an object");
    for (const auto& m : v.members) {
      if (keys.count(m.first) == 0) say(what + " has the undocumented key " + m.first);
    }
    for (const std::string& k : keys) {
      if (v.get(k) == nullptr) say(what + " lacks " + k);
    }
  }
  void text(const Value& v, const std::string& key, const std::set<std::string>& allowed) {
    const Value* t = v.get(key);
    if (t == nullptr || t->kind != Value::kString) return say(key + " is not a text");
    // An empty allowed set accepts any text.
    if (!allowed.empty() && allowed.count(t->text) == 0) say(key + " is " + t->text);
  }
  void textOrNull(const Value& v, const std::string& key) {
    const Value* t = v.get(key);
    if (t == nullptr || (t->kind != Value::kString && t->kind != Value::kNull)) say(key + " is not a text or null");
  }
  void whole(const Value& v, const std::string& key, long long least) {
    const Value* n = v.get(key);
    // The integer flag matters here, so 3.0 fails even though its stored number is 3.
    if (n == nullptr || n->kind != Value::kNumber || !n->integer || n->number < least) {
      say(key + " is not a whole number of at least " + std::to_string(least));
    }
  }
  void wholeOrNull(const Value& v, const std::string& key) {
    const Value* n = v.get(key);
    // An explicit null is accepted, but a missing key still goes to whole and is reported.
    if (n != nullptr && n->kind == Value::kNull) return;
    whole(v, key, 0);
  }
  void arrayOfText(const Value& v, const std::string& key) {
    const Value* a = v.get(key);
    if (a == nullptr || a->kind != Value::kArray) return say(key + " is not an array");
    for (const Value& item : a->items) {
      if (item.kind != Value::kString) say(key + " holds something other than text");
    }
  }
  // Each of the five counters must be a whole number of at least 0, and no other key may appear; a
  // non-object also fails each counter check.
  void rewrites(const Value* r, const std::string& what) {
    if (r == nullptr) return say(what + " is missing");
    static const char* const kKeys[] = {"sharedNames", "ownName", "hexadecimal", "versions",
                                        "messagePrefixes"};
    for (const char* k : kKeys) whole(*r, k, 0);
    members(*r, std::set<std::string>(std::begin(kKeys), std::end(kKeys)), what);
  }
  // A message as the user reads it: no marker left unfilled, no empty
  // parenthesis where a parameter was missing.
  void message(const std::string& m) {
    if (m.empty()) say("an empty message");
    // Only %s and %d count as unfilled markers, so "100%" or "50% done" pass.
    for (size_t at = m.find('%'); at != std::string::npos; at = m.find('%', at + 1)) {
      if (at + 1 < m.size() && (m[at + 1] == 's' || m[at + 1] == 'd')) {
        say("a placeholder left in the message: " + m);
      }
    }
    if (m.find("()") != std::string::npos) say("an empty parenthesis in the message: " + m);
  }
  // Plan rows carry mode and rewrites; verify rows carry a load result instead.
  void file(const Value& row, bool plan, bool loaded) {
    std::set<std::string> keys = {"name", "state", "source", "target", "targetExists"};
    text(row, "name", {});
    if (plan) {
      text(row, "state", {"found", "missing", "optional", "not-regular"});
      text(row, "mode", {"copy", "copy-to-new", "copy-remove-source", "copy-take-source-name",
                         "in-place", "skip"});
      rewrites(row.get("rewrites"), "rewrites");
      keys.insert({"mode", "rewrites"});
    } else {
      text(row, "state", {"branded", "absent", "copy-missing", "not-regular"});
      const Value* load = row.get("load");
      // A null load is allowed whether or not the run loaded; any other value must be one of the
      // listed texts and needs load true at the top level.
      bool isNull = load != nullptr && load->kind == Value::kNull;
      if (!isNull) text(row, "load", {"loaded", "failed", "timed-out"});
      if (!loaded && !isNull) say("a load result without --load");
      keys.insert("load");
    }
    textOrNull(row, "source");
    text(row, "target", {});
    const Value* exists = row.get("targetExists");
    if (exists == nullptr || exists->kind != Value::kBool) say("targetExists is not true or false");
    members(row, keys, "a file");
  }
  // Findings and warnings share this layout; outcome and offset may be null but must be present.
  void note(const Value& n) {
    whole(n, "code", 0);
    wholeOrNull(n, "outcome");
    text(n, "file", {});
    wholeOrNull(n, "offset");
    text(n, "message", {});
    message(n.str("message"));
    members(n, {"code", "outcome", "file", "offset", "message"}, "a note");
  }

  std::string out_;
};

}  // namespace json
}  // namespace tqtest

#endif
