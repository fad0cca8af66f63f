#include <libsecret/secret.h>

#include "secure_store/secure_store.hpp"

namespace zentik::secure_store {
namespace {

// Items are found again by the pair (service, entry); libsecret adds the
// schema name as a third attribute, which keeps other applications' items
// with the same two attributes out of our lookups.
const SecretSchema kSchema = {"app.zentik.TimeTracker.Secret",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Takes ownership of a GError and gives its text.
std::string take_message(GError* error, const char* fallback) {
    if (!error) return fallback;
    std::string message = error->message ? error->message : fallback;
    g_error_free(error);
    return message;
}

class LibsecretKeyring : public RawKeyring {
public:
    explicit LibsecretKeyring(std::string service) : service_(std::move(service)) {}

    Result<std::optional<std::string>> get(const std::string& name) override {
        GError* error = nullptr;
        // The binary form keeps the exact bytes, including any NUL.
        SecretValue* value = secret_password_lookup_binary_sync(&kSchema, nullptr, &error, "service", service_.c_str(),
                                                                "entry", name.c_str(), nullptr);
        if (error) {
            if (value) secret_value_unref(value);
            return err(take_message(error, "lookup failed"));
        }
        if (!value) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string text(bytes ? bytes : "", bytes ? length : 0);
        secret_value_unref(value);
        return std::optional<std::string>{std::move(text)};
    }

    Status set(const std::string& name, const std::string& value) override {
        GError* error = nullptr;
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        const std::string label = "Zentik Time Tracker (" + name + ")";
        // The default collection; CreateItem with replace, so one item per pair.
        const gboolean stored =
            secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr,
                                              &error, "service", service_.c_str(), "entry", name.c_str(), nullptr);
        secret_value_unref(secret);
        if (!stored || error) return err(take_message(error, "the secret service did not store the item"));
        return ok_status();
    }

    Status remove(const std::string& name) override {
        GError* error = nullptr;
        // FALSE without an error means nothing was removed: there was nothing,
        // or the item sits in a locked collection, which the removal passes
        // over without a word. Only the search below tells the two apart.
        (void)secret_password_clear_sync(&kSchema, nullptr, &error, "service", service_.c_str(), "entry", name.c_str(),
                                         nullptr);
        if (error) return err(take_message(error, "removal failed"));
        ZK_TRY_ASSIGN(const bool left, present(name));
        if (left) return err("the keyring is locked, so the secret was not removed; unlock it and try again");
        return ok_status();
    }

private:
    // Whether an item of the pair exists, locked or not. Never unlocks, so it
    // shows no prompt.
    Result<bool> present(const std::string& name) {
        GError* error = nullptr;
        GList* items = secret_password_search_sync(&kSchema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                                   service_.c_str(), "entry", name.c_str(), nullptr);
        if (error) {
            g_list_free_full(items, g_object_unref);
            return err(take_message(error, "the search after the removal failed"));
        }
        const bool found = items != nullptr;
        g_list_free_full(items, g_object_unref);
        return found;
    }

    std::string service_;
};

}  // namespace

std::shared_ptr<RawKeyring> libsecret_keyring(std::string service) {
    return std::make_shared<LibsecretKeyring>(std::move(service));
}

}  // namespace zentik::secure_store
