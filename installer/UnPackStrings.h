/*
 * Numbers the texts of the uninstall wizard; each value must match its entry in the string
 * resource, or LoadString finds another text or none.
 */
#pragma once
// String ids of the uninstall wizard (resources/vantrel/vantrel.txt).

constexpr unsigned IDS_UN_IN_USE = 61204;
constexpr unsigned IDS_UN_RUNNING = 61205;
constexpr unsigned IDS_UN_CONFIRM = 61206;
constexpr unsigned IDS_UN_OTHER_VERSION = 61207;
constexpr unsigned IDS_UN_FINISH = 61209;
constexpr unsigned IDS_UN_TITLE = 61210;
constexpr unsigned IDS_UN_NO_ADMIN = 61211;
constexpr unsigned IDS_UN_UNTRUSTED = 62200;
constexpr unsigned IDS_UN_INCOMPLETE = 62201;
constexpr unsigned IDS_UN_NOT_COMPLETED = 62202;
