#include "kestrane/services/accounts/AccountRecords.hpp"

namespace kestrane::accounts {

namespace {

using nlohmann::json;

std::string text(const json& object, const char* key) { return object.value(key, std::string()); }

std::vector<json> values(const json& object, const char* key) { return object.value(key, std::vector<json>()); }

// Absent and null leave no value; any other kind but a text throws.
std::optional<std::string> optionalText(const json& object, const char* key) {
    if (!object.is_object()) {
        object.value(key, std::string());  // throws the library's "cannot use value() with ..."
    }
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

const json& objectMember(const json& object, const char* key) {
    static const json kEmpty = json::object();
    object.value(key, json());  // a value that is no object throws here
    const auto member = object.find(key);
    return member == object.end() ? kEmpty : *member;
}

}  // namespace

std::string TokenSet::appliedTokenType() const {
    std::string type = tokenType;
    if (!type.empty() && type[0] >= 'a' && type[0] <= 'z') {
        type[0] = static_cast<char>(type[0] - 'a' + 'A');
    }
    return type;
}

LoginCodeRequest readLoginCodeRequest(const json& value) {
    LoginCodeRequest request;
    request.code = text(value, "code");
    request.nestedCode = text(objectMember(value, "object"), "code");
    return request;
}

TokenSet readTokenSet(const json& value) {
    return {text(value, "token_type"), text(value, "access_token"), text(value, "refresh_token"),
            text(value, "authorization")};
}

AccountUser readAccountUser(const json& value) {
    AccountUser user;
    user.email = optionalText(value, "email");
    user.name = optionalText(value, "name");
    user.nickName = optionalText(value, "nickName");
    user.nextAvailableNameChangeDate = optionalText(value, "nextAvailableNameChangeDate");
    user.createdAt = optionalText(value, "createdAt");
    const json& attributes = objectMember(value, "attributes");
    user.attributes.hasStreamdeckDevice = attributes.value("hasStreamdeckDevice", false);
    user.attributes.affiliate = values(attributes, "affiliate");
    const json& localization = objectMember(value, "localization");
    user.localization = {text(localization, "locale"), text(localization, "currency")};
    for (const json& provider : values(value, "loginProviders")) {
        user.loginProviders.push_back({text(provider, "status"), text(provider, "name")});
    }
    user.consents = values(value, "consents");
    user.devices = values(value, "devices");
    user.referrals = values(value, "referrals");
    return user;
}

}  // namespace kestrane::accounts
