/*
 * Turns the center's refusals into reply text and back, both driven by the one table kForms. On
 * the way out, reply picks the row of a kind and reason fills its fields from the request. On the
 * way in, read tries the rows against a reply and match recovers the field values from the reason
 * text. The named bits record which request members the text mentioned, so that fits can compare
 * just these with a given request.
 */
#include "vessant/SHM_Center_Refusal.h"

#include <climits>
#include <cstring>

namespace {
namespace refusal_text {

// A reason's text: literal text and fields in braces. "{name}" is the
// request's member; "{type:Distributor}" names the member with the one value
// the text holds there.
struct Form {
    SHM_Refusal_Kind kind;
    const char* command; // "": any command
    const char* status;
    const char* text;
};

// Rows are tried from the top and the first match wins. The last row also serves form_of as its
// fallback, so a new row belongs above it.
const Form kForms[] = {
    {SHM_Refusal_Kind::Register_Distributor_Channel, "register", "fail",
     "Can't Find Channel {channel}, Stream {stream} {type:Distributor}"},
    {SHM_Refusal_Kind::Register_Receiver_Channel, "register", "fail",
     "Can't Find Channel {channel}, Stream {stream} {type:Receiver}"},
    {SHM_Refusal_Kind::Register_Type, "register", "fail", "Invalid Register Type {type}"},
    {SHM_Refusal_Kind::Deregister_Type, "deregister", "fail", "Invalid Deregister Type {type}"},
    {SHM_Refusal_Kind::Pair_Name, "pair_src", "invalid_name", "Can't Find Shm Name {name}"},
    {SHM_Refusal_Kind::Pair_Pair_Name, "pair_src", "invalid_name", "Can't Find Shm Pair Name {pair_name}"},
    {SHM_Refusal_Kind::Query_Distributor_Name, "query_shm", "invalid_name",
     "Can't Find Shm Name {name} {type:Distributor}"},
    {SHM_Refusal_Kind::Query_Receiver_Name, "query_shm", "invalid_name", "Can't Find Shm Name {name} {type:Receiver}"},
    {SHM_Refusal_Kind::Query_Type, "query_shm", "invalid_name", "Invalid Type {type}"},
    {SHM_Refusal_Kind::Reply_Too_Long, "", "fail", "Reply Too Long"},
};

const Form& form_of(SHM_Refusal_Kind kind)
{
    for (const Form& f : kForms)
        if (f.kind == kind)
            return f;
    return kForms[sizeof(kForms) / sizeof(kForms[0]) - 1];
}

// One field of a form: its member and, for "{member:value}", the value.
struct Field {
    unsigned member = 0;
    std::string fixed;
    bool has_fixed = false;
};

// Takes the text between the braces: "type:Distributor" gives Type with the fixed value
// "Distributor", while "name" gives Name with no fixed value. Without a colon, substr runs to the
// end and takes the whole text as key.
Field field_of(const std::string& inside)
{
    Field f;
    const size_t colon = inside.find(':');
    const std::string key = inside.substr(0, colon);
    if (colon != std::string::npos) {
        f.fixed = inside.substr(colon + 1);
        f.has_fixed = true;
    }
    // Another key leaves member at 0, so a new field name in the table needs its own branch here.
    if (key == "type")
        f.member = SHM_Center_Refusal::Type;
    else if (key == "name")
        f.member = SHM_Center_Refusal::Name;
    else if (key == "pair_name")
        f.member = SHM_Center_Refusal::Pair_Name;
    else if (key == "channel")
        f.member = SHM_Center_Refusal::Channel;
    else if (key == "stream")
        f.member = SHM_Center_Refusal::Stream;
    return f;
}

bool is_number(unsigned member)
{
    return member == SHM_Center_Refusal::Channel || member == SHM_Center_Refusal::Stream;
}

// Any bit other than Type or Name ends up at pair_name, so callers test is_number first.
std::string& text_member(SHM_Center_Request& r, unsigned member)
{
    return member == SHM_Center_Refusal::Type ? r.type : member == SHM_Center_Refusal::Name ? r.name : r.pair_name;
}

int& number_member(SHM_Center_Request& r, unsigned member)
{
    return member == SHM_Center_Refusal::Channel ? r.channel : r.stream;
}

// The number written at text[at] as the center writes numbers (decimal, no
// leading zeros or plus sign), so that the reason reads back to its bytes.
bool read_number(const std::string& text, size_t& at, int& value)
{
    // Works on a copy of the position, so at and value change only on success.
    size_t i = at;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    // Refuses "-0", "-05" and "007" but takes a lone "0".
    if (text[i] == '0' && (negative || (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')))
        return false;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // One past INT_MAX is let through so that -2147483648 can be read; the range test after
        // the sign then refuses a positive 2147483648. Leaving here also keeps v from overflowing
        // on a long run of digits.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    value = static_cast<int>(v);
    at = i;
    return true;
}

// Whether text from at matches the form's text from pos; the fields' values
// go to out.
bool match(const char* form, const std::string& text, size_t at, SHM_Center_Refusal& out)
{
    // Literal text must agree byte for byte up to the next field. at moves only over matched bytes
    // and so never passes text.size(), which compare and substr below rely on.
    while (*form && *form != '{') {
        if (at >= text.size() || text[at] != *form)
            return false;
        ++form;
        ++at;
    }
    if (!*form)
        return at == text.size();
    const char* close = std::strchr(form, '}');
    if (!close)
        return false;
    const Field field = field_of(std::string(form + 1, close));
    const char* rest = close + 1;
    // Set before the rest is known to match, so out can hold leftovers after a false result. That
    // is why read passes a fresh object for each form.
    out.named |= field.member;
    if (field.has_fixed) {
        // If fewer bytes are left than the fixed value has, the comparison is unequal and the form
        // fails.
        if (text.compare(at, field.fixed.size(), field.fixed) != 0)
            return false;
        text_member(out.members, field.member) = field.fixed;
        return match(rest, text, at + field.fixed.size(), out);
    }
    if (is_number(field.member)) {
        int value = 0;
        if (!read_number(text, at, value))
            return false;
        number_member(out.members, field.member) = value;
        return match(rest, text, at, out);
    }
    // A text field takes what the rest of the form leaves, the longest first.
    for (size_t n = text.size() - at + 1; n-- > 0;) {
        // For "{name} {type:Distributor}" and "CAM LOOP Distributor", n falls from 20 to 8, where
        // the rest " Distributor" fits and name becomes "CAM LOOP". n can reach 0, so an empty
        // value matches too. The value is stored after the rest has matched.
        if (match(rest, text, at + n, out)) {
            text_member(out.members, field.member) = text.substr(at, n);
            return true;
        }
    }
    return false;
}

std::string json_text(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

} // namespace refusal_text
} // namespace

// Never fails: a value that is not an object gives a default request, and a missing or wrongly
// typed member becomes an empty text or 0. A missing channel therefore reads the same as channel
// 0.
SHM_Center_Request SHM_Center_Request::read(const Json::Value& request)
{
    SHM_Center_Request r;
    if (!request.isObject())
        return r;
    // asInt throws on values it cannot convert, so isInt is asked first.
    auto number = [&](const char* key) { return request[key].isInt() ? request[key].asInt() : 0; };
    r.command = refusal_text::json_text(request["command"]);
    r.type = refusal_text::json_text(request["type"]);
    r.name = refusal_text::json_text(request["name"]);
    r.pair_name = refusal_text::json_text(request["pair_name"]);
    r.channel = number("channel");
    r.stream = number("stream");
    r.pid = number("pid");
    return r;
}

// Built once, at the first call, in the order of the table; the reference stays valid for later
// calls.
const std::vector<SHM_Refusal_Kind>& SHM_Center_Refusal::kinds()
{
    static const std::vector<SHM_Refusal_Kind> all = [] {
        std::vector<SHM_Refusal_Kind> v;
        for (const refusal_text::Form& f : refusal_text::kForms)
            v.push_back(f.kind);
        return v;
    }();
    return all;
}

// Empty for Reply_Too_Long, which can answer any command.
std::string SHM_Center_Refusal::command_of(SHM_Refusal_Kind kind) { return refusal_text::form_of(kind).command; }

std::string SHM_Center_Refusal::reason(SHM_Refusal_Kind kind, const SHM_Center_Request& request)
{
    std::string out;
    // A copy, because text_member and number_member hand out non-const references.
    SHM_Center_Request r = request;
    for (const char* p = refusal_text::form_of(kind).text; *p;) {
        if (*p != '{') {
            out += *p++;
            continue;
        }
        // The result is used unchecked, so each "{" in the table needs its "}".
        const char* close = std::strchr(p, '}');
        const refusal_text::Field field = refusal_text::field_of(std::string(p + 1, close));
        // A fixed value is written as the table has it, whatever type the request holds.
        if (field.has_fixed)
            out += field.fixed;
        else if (refusal_text::is_number(field.member))
            out += std::to_string(refusal_text::number_member(r, field.member));
        else
            out += refusal_text::text_member(r, field.member);
        p = close + 1;
    }
    return out;
}

Json::Value SHM_Center_Refusal::reply(SHM_Refusal_Kind kind, const SHM_Center_Request& request)
{
    const refusal_text::Form& form = refusal_text::form_of(kind);
    Json::Value reply;
    // A row without a command of its own echoes the one from the request.
    reply["command"] = *form.command ? form.command : request.command;
    reply["status"] = form.status;
    reply["reason"] = reason(kind, request);
    return reply;
}

// The inverse of reply. "Can't Find Channel 3, Stream 1 Receiver" with command "register" and
// status "fail" gives channel 3, stream 1 and type "Receiver", with these three marked in named.
// out is written only on a match and must not be null.
bool SHM_Center_Refusal::read(const Json::Value& reply, SHM_Center_Refusal* out)
{
    if (!reply.isObject() || !reply["command"].isString() || !reply["status"].isString() ||
        !reply["reason"].isString())
        return false;
    const std::string command = reply["command"].asString();
    const std::string status = reply["status"].asString();
    const std::string reason = reply["reason"].asString();
    for (const refusal_text::Form& form : refusal_text::kForms) {
        // An empty command in the row accepts any command, but the status has to agree in each
        // case.
        if ((*form.command && command != form.command) || status != form.status)
            continue;
        SHM_Center_Refusal found;
        if (!refusal_text::match(form.text, reason, 0, found))
            continue;
        found.kind = form.kind;
        found.command = command;
        found.members.command = command;
        *out = found;
        return true;
    }
    return false;
}

// Members the reason did not mention are ignored: a refusal naming channel 3, stream 1 and
// Receiver fits such a register request whatever its name or pair_name. For "Reply Too Long"
// nothing is named, so the command alone decides.
bool SHM_Center_Refusal::fits(const SHM_Center_Request& request) const
{
    return request.command == command && (!(named & Type) || request.type == members.type) &&
           (!(named & Name) || request.name == members.name) &&
           (!(named & Pair_Name) || request.pair_name == members.pair_name) &&
           (!(named & Channel) || request.channel == members.channel) &&
           (!(named & Stream) || request.stream == members.stream);
}
