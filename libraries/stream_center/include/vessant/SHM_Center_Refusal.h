// The center's refusals, stated once: each kind's command, status and
// reason text, and the request members the text names. The center writes
// its refusals from this table; a client reads a reason back through it to
// learn which of its requests a refusal answers.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

// A request as the center reads it: members that are absent or of another
// type read as null (the empty text, 0).
struct SHM_Center_Request {
    std::string command;
    std::string type;
    std::string name;
    std::string pair_name;
    int channel = 0;
    int stream = 0;
    int pid = 0;

    static SHM_Center_Request read(const Json::Value& request);
};

enum class SHM_Refusal_Kind {
    Register_Distributor_Channel, // no distributor entry of the name serves the channel and stream
    Register_Receiver_Channel,    // the receiver's or its pair's entry does not serve them
    Register_Type,
    Deregister_Type,
    Pair_Name,                    // the name is no receiver's
    Pair_Pair_Name,               // the pair name is no distributor's
    Query_Distributor_Name,
    Query_Receiver_Name,
    Query_Type,
    Reply_Too_Long,               // any command: the success reply would not fit a client's area
};

class SHM_Center_Refusal {
public:
    // Request members a reason can name.
    enum Member : unsigned {
        Type = 1u << 0,
        Name = 1u << 1,
        Pair_Name = 1u << 2,
        Channel = 1u << 3,
        Stream = 1u << 4,
    };

    // Every kind of the table, in its order.
    static const std::vector<SHM_Refusal_Kind>& kinds();
    // The command a kind refuses; empty for a kind that refuses any command.
    static std::string command_of(SHM_Refusal_Kind kind);
    // The reason text refusing the request.
    static std::string reason(SHM_Refusal_Kind kind, const SHM_Center_Request& request);
    // The whole refusal reply: "command", "status" and "reason".
    static Json::Value reply(SHM_Refusal_Kind kind, const SHM_Center_Request& request);
    // The refusal a reply carries, when its command, status and reason are
    // those of a kind of the table; false for any other reply (a success, a
    // reason cut short or unknown).
    static bool read(const Json::Value& reply, SHM_Center_Refusal* out);

    // Every member the reason names is the request's, and the command too.
    bool fits(const SHM_Center_Request& request) const;

    SHM_Refusal_Kind kind = SHM_Refusal_Kind::Reply_Too_Long;
    std::string command;           // the reply's
    unsigned named = 0;            // Member bits
    SHM_Center_Request members;    // the values of the named members
};
