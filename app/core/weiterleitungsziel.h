#pragma once

// Where an answered call is handed on: one of the service's voice agents, or the mailbox
// (no agent).

#include "features/vertretung.h"

#include <QString>

#include <optional>

namespace kavoro {

struct Weiterleitungsziel {
    std::optional<VoiceAgentZiel> agent;

    static Weiterleitungsziel zuAgent(const VoiceAgentZiel &agent) { return {agent}; }
    static Weiterleitungsziel mailbox() { return {}; }
    bool istMailbox() const { return !agent; }
    // The agent's name, or "Mailbox".
    QString wort() const { return agent ? agent->name : QStringLiteral("Mailbox"); }

    bool operator==(const Weiterleitungsziel &other) const = default;
};

} // namespace kavoro
