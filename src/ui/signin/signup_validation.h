#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/forms/form_element.h"

namespace ov {

class GenericForm;

// The empty text when the address is acceptable, else the message to show.
std::string email_check(const std::string& address);

// One element's part of validate_for_action: an e-mail input's value, when
// there is one, is checked and its error shown; any other input has its
// error cleared. False when the element failed.
bool validate_input_field(GenericForm& form, const form_element& element);

// Before an action runs: clears the error of the id and, when the id is a
// required push button, checks every input of the description.
bool validate_for_action(GenericForm& form, const std::vector<form_element>& description, std::int32_t id);

}  // namespace ov
