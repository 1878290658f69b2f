/*
 * Gives each cloud command a named compile-time number, so that CloudHandler::on_signal can use
 * the names as case labels. The numbers run upwards but not without gaps: 1306, 1314 and 1319 to
 * 1325 have no name here.
 */
#pragma once

#include "bus/signal.h"

// Numbers of the commands the "cloud" handler answers; they match the command table's ids.
namespace pelmar::cmd {

inline constexpr CommandId CLOUD_UPLOAD = 1300;
inline constexpr CommandId CLOUD_DOWNLOAD = 1301;
inline constexpr CommandId CLOUD_SYNC = 1302;
inline constexpr CommandId CLOUD_SYNC_NOW = 1303;
inline constexpr CommandId CLOUD_SYNC_PAUSE = 1304;
inline constexpr CommandId CLOUD_SYNC_RESUME = 1305;
// CloudHandler has no case of its own for most of these ids, so 1307, for example, falls to its
// default refusal.
inline constexpr CommandId CLOUD_LOGIN = 1307;
inline constexpr CommandId CLOUD_LOGOUT = 1308;
inline constexpr CommandId CLOUD_ACCOUNT = 1309;
inline constexpr CommandId CLOUD_STORAGE = 1310;
inline constexpr CommandId CLOUD_SHARE_LINK = 1311;
inline constexpr CommandId CLOUD_PERMISSIONS = 1312;
inline constexpr CommandId CLOUD_VERSIONS = 1313;
inline constexpr CommandId CLOUD_TRASH = 1315;
inline constexpr CommandId CLOUD_RESTORE = 1316;
inline constexpr CommandId CLOUD_SEARCH = 1317;
inline constexpr CommandId CLOUD_BROWSE = 1318;
inline constexpr CommandId CLOUD_SETTINGS = 1326;
inline constexpr CommandId CLOUD_STATUS = 1327;

}  // namespace pelmar::cmd
