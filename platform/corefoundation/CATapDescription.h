#pragma once

#include "platform/corefoundation/CFBase.h"

#include <string>

// What a process tap captures. The hardware layer only passes it along and prints it, so it is opaque
// here: a name that its printable text shows.
class CATapDescription final : public corefoundation::TypeObject {
public:
    static constexpr corefoundation::TypeID kind = corefoundation::TypeID::tapDescription;

    // A new description, owned by the caller (one reference).
    static const CATapDescription *create(std::string name) { return new CATapDescription(std::move(name)); }

    const std::string &name() const noexcept { return name_; }

    corefoundation::TypeID typeID() const noexcept override { return kind; }
    // "<CATapDescription: NAME>"
    std::string description() const override { return "<CATapDescription: " + name_ + ">"; }

private:
    explicit CATapDescription(std::string name) : name_(std::move(name)) {}
    ~CATapDescription() override = default;

    std::string name_;
};
