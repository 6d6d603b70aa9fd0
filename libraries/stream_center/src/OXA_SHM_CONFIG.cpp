/*
 * Holds the shared memory settings: three path texts, a list of streams, and lists of distributors
 * and receivers with their channel counts and stream numbers. They come from load_default or from
 * a JSON file, where parse_config reads the text, parse_config_with_json builds the value tree and
 * verify_config checks it section by section while filling the fields. The section order matters,
 * as the last two sections are checked against stream_num and SHM_PATH from the earlier ones. The
 * lists own their entries through raw pointers, which clear_config frees.
 */
#include "vessant/OXA_SHM_CONFIG.h"

#include "vessant/IPC_SHM_CTRL_INFO.h"
#include "vessant/STREAM_FRAME_FORMAT.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// The caller owns the new entry. A name too long for the field is cut, and the stream list starts
// empty.
_SHM_DIST_RECV_CONFIG_* make_entry(const char* name, int channel)
{
    auto* entry = new _SHM_DIST_RECV_CONFIG_;
    std::snprintf(entry->name, sizeof(entry->name), "%s", name);
    entry->channel = channel;
    return entry;
}

void print_entries(const char* kind, const std::vector<_SHM_DIST_RECV_CONFIG_*>& entries)
{
    for (const _SHM_DIST_RECV_CONFIG_* e : entries) {
        std::printf("%s Name %s, Channel %d\n", kind, e->name, e->channel);
        std::printf("Supprt Stream : ");
        for (int32_t s : e->stream)
            std::printf("%d ", s);
        std::printf("\n\n");
    }
}

// Decimal digits of the largest number a name is formed with: the entry's
// highest channel or stream, or 100 (the single stream).
int formed_digits(long count)
{
    // The floor of 100 means at least 3 digits: a count of 9 gives 100 and 3 digits, a count of
    // 1001 gives 1000 and 4. A zero or negative count also ends up at 100.
    long highest = count - 1 > 100 ? count - 1 : 100;
    int digits = 1;
    while (highest >= 10) {
        highest /= 10;
        ++digits;
    }
    return digits;
}

// A text that fits a 32-byte field: at most 31 bytes and no zero byte.
bool fits_field(const std::string& text)
{
    // An inner zero byte could pass the length test and then end the "%s" copy early, so that the
    // stored text would differ from the one checked.
    return text.size() <= SHM_CONFIG_TEXT_MAX && text.find('\0') == std::string::npos;
}

// A missing or non-string member takes the fallback, while a string that does not fit is an error
// and leaves the field unchanged. An absent section arrives as a null value, so its paths take
// their fallbacks.
bool read_path(const Json::Value& system, const char* key, const char* fallback, char (&field)[32])
{
    // Looking up a key is valid on an object or null but not on a JSON array or string, hence the
    // isObject test.
    const Json::Value& v = system.isObject() ? system[key] : Json::Value::nullSingleton();
    std::string text = v.isString() ? v.asString() : fallback;
    if (!fits_field(text)) {
        std::printf("%s longer than %zu characters\n", key, SHM_CONFIG_TEXT_MAX);
        return false;
    }
    std::snprintf(field, sizeof(field), "%s", text.c_str());
    return true;
}

} // namespace

OXA_SHM_CONFIG::OXA_SHM_CONFIG()
{
    ROOT_PATH[0] = SHM_PATH[0] = SEM_PATH[0] = '\0';
    stream_num = distributor_num = receiver_num = 0;
    kick_idle = false;
}

OXA_SHM_CONFIG::~OXA_SHM_CONFIG() { clear_config(); }

// Entries are deleted before the vectors drop the pointers, and the emptied vectors make a
// repeated call harmless. The parsed tree in value is left alone.
void OXA_SHM_CONFIG::clear_config()
{
    ROOT_PATH[0] = SHM_PATH[0] = SEM_PATH[0] = '\0';
    stream_num = distributor_num = receiver_num = 0;
    kick_idle = false;
    for (auto* s : stream)
        delete s;
    for (auto* d : distributor)
        delete d;
    for (auto* r : receiver)
        delete r;
    stream.clear();
    distributor.clear();
    receiver.clear();
}

// Starts from an empty config, so a second call does not double the lists. The distributors and
// receivers made here have no stream numbers.
void OXA_SHM_CONFIG::load_default()
{
    clear_config();
    std::snprintf(ROOT_PATH, sizeof(ROOT_PATH), "%s", "/dev/shm");
    std::snprintf(SHM_PATH, sizeof(SHM_PATH), "%s", "shm");
    std::snprintf(SEM_PATH, sizeof(SEM_PATH), "%s", "sem");
    stream.push_back(new _SHM_STREAM_CONFIG_{0, 0x100000});
    stream.push_back(new _SHM_STREAM_CONFIG_{1, 0x100000});
    distributor.push_back(make_entry("CAM_LOOP", 9));
    distributor.push_back(make_entry("CAM_REC", 4));
    distributor.push_back(make_entry("PLAYBACK", 4));
    receiver.push_back(make_entry("PLAYER", 9));
    receiver.push_back(make_entry("RECODER", 4));
    receiver.push_back(make_entry("REMOTE_LOOP", 9));
    receiver.push_back(make_entry("REMOTE_PLAYBACK", 4));
    // Counted after the last push_back, so the numbers match the lists.
    stream_num = static_cast<int32_t>(stream.size());
    distributor_num = static_cast<int32_t>(distributor.size());
    receiver_num = static_cast<int32_t>(receiver.size());
}

void OXA_SHM_CONFIG::print_config() const
{
    std::printf("Root Path %s\n", ROOT_PATH);
    std::printf("Shm Path %s\n", SHM_PATH);
    std::printf("Sem Path %s\n", SEM_PATH);
    std::printf("Stream Num %d\n", stream_num);
    std::printf("Distributor Num %d\n", distributor_num);
    std::printf("Receiver Num %d\n", receiver_num);
    for (const _SHM_STREAM_CONFIG_* s : stream)
        std::printf("Stream Index %d, Page Size %d\n", s->index, s->page_size);
    std::printf("\n");
    print_entries("Distributor", distributor);
    print_entries("Receiver", receiver);
}

// Returns 1 on success and 0 on failure. Text that cannot be read or parsed leaves the settings as
// they were, while a section that fails its check empties all of them.
int OXA_SHM_CONFIG::parse_config(const char* path)
{
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) {
        std::printf("Failed to open file %s\n", path ? path : "(null)");
        return 0;
    }
    std::string text;
    bool read_ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            // The size is the position at the end of the file. An empty file gives 0 bytes, passes
            // the read check and is left for the parser to judge.
            text.resize(static_cast<size_t>(size));
            read_ok = std::fread(&text[0], 1, text.size(), file) == text.size();
        }
    }
    std::fclose(file);
    if (!read_ok) {
        std::printf("Failed to read file %s\n", path);
        return 0;
    }
    if (!parse_config_with_json(text))
        return 0;
    int rc = verify_config();
    if (!rc)
        clear_config();
    return rc;
}

bool OXA_SHM_CONFIG::parse_config_with_json(const std::string& text)
{
    try {
        // The last argument tells the reader not to collect comments.
        return reader.parse(text, value, false);
    } catch (const std::exception& e) {
        // The reader refuses nesting beyond its stack limit by throwing.
        std::printf("Parse config fail: %s\n", e.what());
        // Drops whatever part of the tree was built before the exception.
        value = Json::Value();
        return false;
    }
}

// Stops at the first section that fails. Entries added up to then stay in the lists until the
// caller runs clear_config.
int OXA_SHM_CONFIG::verify_config()
{
    if (!value.isObject()) {
        std::printf("Parse System Fail\n");
        return 0;
    }
    if (!parse_system_config())
        return 0;
    if (!parse_stream_config())
        return 0;
    if (!parse_dist_config())
        return 0;
    if (!parse_recv_config())
        return 0;
    return 1;
}

bool OXA_SHM_CONFIG::parse_system_config()
{
    // The cast selects the const operator[], which gives a null value for a missing key instead of
    // adding the key to the tree.
    const Json::Value& system = static_cast<const Json::Value&>(value)["System"];
    if (!read_path(system, "ROOT_PATH", "/dev/shm", ROOT_PATH) ||
        !read_path(system, "SHM_PATH", "shm", SHM_PATH) || !read_path(system, "SEM_PATH", "sem", SEM_PATH)) {
        std::printf("Parse System Fail\n");
        return false;
    }
    // Anything but a JSON boolean counts as false, so the number 1 does not switch it on.
    const Json::Value& kick = system.isObject() ? system["kick_idle"] : Json::Value::nullSingleton();
    kick_idle = kick.isBool() ? kick.asBool() : false;
    return true;
}

// stream_num becomes the number of elements, not the highest index: two elements allow the stream
// numbers 0 and 1 in the later sections, whatever their index members hold.
bool OXA_SHM_CONFIG::parse_stream_config()
{
    const Json::Value& section = static_cast<const Json::Value&>(value)["Stream"];
    bool ok = section.isArray() && !section.empty();
    if (ok) {
        stream_num = static_cast<int32_t>(section.size());
        for (const Json::Value& e : section) {
            // isInt is also false for a whole number outside the int range, such as 3000000000, so
            // the asInt calls below cannot throw.
            if (!e.isObject() || !e["index"].isInt() || !e["page_size"].isInt()) {
                ok = false;
                break;
            }
            int page_size = e["page_size"].asInt();
            // The upper limit leaves room to add SHM_FRAME_HEADER_SIZE to the page size without
            // int overflow.
            if (page_size < 0 || page_size > INT_MAX - static_cast<int>(SHM_FRAME_HEADER_SIZE)) {
                std::printf("Page size %d out of range\n", page_size);
                ok = false;
                break;
            }
            stream.push_back(new _SHM_STREAM_CONFIG_{e["index"].asInt(), page_size});
        }
    }
    if (!ok)
        std::printf("Parse Stream Fail\n");
    return ok;
}

// count starts at 0 and stays 0 when the section is missing, empty or not an array.
bool OXA_SHM_CONFIG::parse_dist_config()
{
    int count = 0;
    bool ok = parse_dist_recv_config("Distributor", distributor, count);
    distributor_num = count;
    return ok;
}

bool OXA_SHM_CONFIG::parse_recv_config()
{
    int count = 0;
    bool ok = parse_dist_recv_config("Receiver", receiver, count);
    receiver_num = count;
    return ok;
}

// count is the size of the section, set before its elements are checked, so after a failure it can
// be higher than the number of entries added.
bool OXA_SHM_CONFIG::parse_dist_recv_config(const char* section_name,
                                            std::vector<_SHM_DIST_RECV_CONFIG_*>& entries, int& count)
{
    const Json::Value& section = static_cast<const Json::Value&>(value)[section_name];
    bool ok = section.isArray() && !section.empty();
    if (ok) {
        count = static_cast<int>(section.size());
        for (const Json::Value& e : section) {
            if (!e.isObject() || !e["name"].isString() || !e["channel"].isInt() || !e["stream"].isArray()) {
                ok = false;
                break;
            }
            std::string name = e["name"].asString();
            if (!fits_field(name)) {
                std::printf("%s name longer than %zu characters\n", section_name, SHM_CONFIG_TEXT_MAX);
                ok = false;
                break;
            }
            auto* entry = new _SHM_DIST_RECV_CONFIG_;
            std::snprintf(entry->name, sizeof(entry->name), "%s", name.c_str());
            entry->channel = e["channel"].asInt();
            // Handed to the list before its streams are read, so that clear_config frees it when a
            // later check fails.
            entries.push_back(entry);
            for (const Json::Value& s : e["stream"]) {
                // With 2 streams, 0 and 1 pass while 2 or -1 fails the whole section.
                if (!s.isInt() || s.asInt() < 0 || s.asInt() >= stream_num) {
                    ok = false;
                    break;
                }
                entry->stream.push_back(s.asInt());
            }
            // The break above leaves just the inner loop; this one leaves the outer.
            if (!ok)
                break;
            // Page "<shm root><name>_<c>_<s>" and semaphores "/SRC_<name>_SEM_<c>_<s>_<k>"
            // are formed in 64-byte buffers.
            size_t numbers = static_cast<size_t>(formed_digits(entry->channel) +
                                                 formed_digits(static_cast<long>(entry->stream.size())));
            // PLAYER with 9 channels, 2 streams and the path "shm": numbers is 3 + 3 = 6 and page
            // is 3 + 6 + 2 + 6 = 17, the 2 being the underscores. A 31-byte path with a 31-byte
            // name gives 70 and is refused.
            size_t page = std::strlen(SHM_PATH) + name.size() + 2 + numbers;
            // The 13 fixed bytes are 5 for "/SRC_", 5 for "_SEM_", two more underscores and one
            // digit for k. PLAYER gives 13 + 6 + 6 = 25.
            size_t sem = 13 + name.size() + numbers;
            // Equal is already too long, since the buffer also holds the terminating zero.
            if (page >= SHM_NAME_BUFFER_SIZE || sem >= SHM_NAME_BUFFER_SIZE) {
                std::printf("%s name %s makes stream names longer than %zu characters\n", section_name,
                            entry->name, SHM_NAME_BUFFER_SIZE - 1);
                ok = false;
                break;
            }
        }
    }
    if (!ok)
        std::printf("Parse %s Fail\n", section_name);
    return ok;
}
