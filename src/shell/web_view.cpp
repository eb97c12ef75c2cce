/*
 * Builds a web view in a fixed order: start script, policies and settings first, since the view
 * takes them at construction, then background and signal handlers. From there WebKit drives the
 * code: navigations come to decide_policy, which lets them through, hands them to the desktop or
 * drops them. Under automation the main window opens when a driver's session asks for a view. The
 * handlers get the shell as a bare pointer, so it must outlive the views and the context.
 */
#include "shell/web_view.hpp"

#include <cstdio>

#include "common/json_text.hpp"
#include "shell/shell.hpp"
#include "shell/stored_theme.hpp"

namespace corvalane::shell {
namespace {

// Hidden windows keep their normal rate: the projector and the decks'
// timers must not slow down behind another window.
constexpr const char* kThrottlingFeatures[] = {"DOMTimersThrottling", "HiddenPageDOMTimerThrottling",
                                               "HiddenPageDOMTimerThrottlingAutoIncreases"};

WebKitSettings* make_settings(bool without_gpu) {
  WebKitSettings* settings = webkit_settings_new();
  // Without a GPU, compositing runs through a software rasteriser that costs far more than
  // drawing the page straight into the view (measured by bench/key-latency).
  if (without_gpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  // The throttling switches are found by identifier in WebKit's feature list; a name the running
  // WebKit lacks is passed over silently. The features belong to the list, so it is released only
  // after the loop.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* name : kThrottlingFeatures) {
      if (g_strcmp0(webkit_feature_get_identifier(feature), name) == 0) {
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
      }
    }
  }
  webkit_feature_list_unref(features);
  return settings;
}

bool is_our_address(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str());
}

// Our views never leave our origin. A link the user follows to an allowed
// outside address opens in the user's browser instead.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the default handling
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_our_address(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Also reached by a new-window request for our own address. The decision is dropped before the
  // opener is tried, so the view stays put whether or not the launch succeeds.
  webkit_policy_decision_ignore(decision);
  const auto& shell = *static_cast<Shell*>(self);
  const auto scope = shell.context().grants.group_scopes.find("opener");
  // A page script that navigates without a user gesture opens nothing, and neither does a missing
  // opener scope. The end() test must come before scope->second is read.
  if (webkit_navigation_action_is_user_gesture(action) && uri != nullptr &&
      scope != shell.context().grants.group_scopes.end() && config::url_in_scope(scope->second, uri)) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      std::fprintf(stderr, "[shell] could not open %s: %s\n", uri, error->message);
      g_error_free(error);
    }
  }
  return TRUE;
}

}  // namespace

// The result is a floating GTK reference, taken over by the container it is added to.
WebKitWebView* create_web_view(WebKitWebContext* context, const std::string& label, const ViewLook& look,
                               bool controlled_by_automation, Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // JSON quoting makes the label a valid script string: main becomes "main", and a quote inside a
  // label is escaped instead of ending it.
  std::string source = "window.__corvalaneWindowLabel=" + json_text(Json(label)) + ";";
  // The stylesheet drops effects that only compositing can draw (backdrop blur).
  if (look.without_gpu) source += "document.documentElement.setAttribute('data-compositing','software');";
  if (look.console) source += theme_script();
  // Document start puts the label and attributes in place before the page's own scripts run. The
  // two nulls mean no address lists, so the script runs whatever address the top frame loads.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // Without autoplay allowed the AudioContext stays suspended and resume()
  // never settles.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings = make_settings(look.without_gpu);
  // Context, content manager, policies and the automation flag can only be given at construction,
  // hence one g_object_new call instead of setters.
  GObject* view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                        "user-content-manager", content, "website-policies", policies,
                                        "is-controlled-by-automation", controlled_by_automation, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(content);

  // 0xf4f1ea splits into 244, 241 and 234, about 0.957, 0.945 and 0.918. Dividing by 255.0
  // matters: an integer division would give 0 for everything below 255.
  const GdkRGBA background{((look.background >> 16) & 0xff) / 255.0, ((look.background >> 8) & 0xff) / 255.0,
                           (look.background & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  // Web content cannot open windows of its own.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::fprintf(stderr, "[shell] the page's web process ended (reason %d)\n", reason);
                   }),
                   nullptr);
  return WEBKIT_WEB_VIEW(view);
}

void enable_automation(WebKitWebContext* context, Shell& shell) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
                     // The driver matches a requested browser name and version against this, so it
                     // is set as soon as the session starts.
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "Corvalane");
                     webkit_application_info_set_version(info, 0, 1, 20);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // The driver asks for the browsing context: that is the main window,
                     // which only now opens.
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer user) -> WebKitWebView* {
                                        // WebKit expects a view built with
                                        // is-controlled-by-automation set, so the main window has
                                        // to be created with that flag.
                                        return static_cast<Shell*>(user)->open_main_window()->view;
                                      }),
                                      user);
                   }),
                   &shell);
}

}  // namespace corvalane::shell
