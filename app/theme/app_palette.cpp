#include "theme/app_palette.h"

#include <cmath>

#include <QtCore/QString>

namespace vk::theme {
namespace {

// One row per colour role, one column per palette: kuro dark, kuro light,
// standard dark, standard light.
constexpr QRgb kPaletteRows[17][4] = {
    {0xFF0A0A0A, 0xFFFFFFFF, 0xFF1E1E1E, 0xFFFFFFFF},  // surface
    {0xFF131313, 0xFFF4F4F4, 0xFF252526, 0xFFF3F3F3},  // low surface
    {0xFF1E1E1E, 0xFFE6E6E6, 0xFF3C3C3C, 0xFFDDDDDD},  // raised surface (bars, fields)
    {0xFF262626, 0xFFDCDCDC, 0xFF3C3C3C, 0xFFDDDDDD},  // highest surface (menus)
    {0xFFD4D4D4, 0xFF1A1A1A, 0xFFCCCCCC, 0xFF333333},  // text
    {0xFF8A8A8A, 0xFF6B6B6B, 0xFF9D9D9D, 0xFF717171},  // muted text
    {0xFF242424, 0xFFE0E0E0, 0xFF2D2D2D, 0xFFE5E5E5},  // border
    {0xFFC8102E, 0xFFB00E28, 0xFF0E639C, 0xFF007ACC},  // accent
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // text on accent
    {0xFF3F0C14, 0xFFF7D9DE, 0xFF04395E, 0xFFADD6FF},  // accent container
    {0xFFF5D0D6, 0xFF4A0A14, 0xFFDCE6F0, 0xFF10304F},  // text on accent container
    {0xFFE8E8E8, 0xFF262626, 0xFF0E639C, 0xFF007ACC},  // filled button background
    {0xFF0A0A0A, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // filled button text
    {0xFFF14C4C, 0xFFF14C4C, 0xFFF14C4C, 0xFFF14C4C},  // error
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // text on error
    {0xFF5A1D1D, 0xFF5A1D1D, 0xFF5A1D1D, 0xFF5A1D1D},  // error container
    {0xFFFFD7D7, 0xFFFFD7D7, 0xFFFFD7D7, 0xFFFFD7D7},  // text on error container
};

// One row per status colour; columns kuro dark, kuro light, standard.
constexpr QRgb kStatusRows[7][3] = {
    {0xFFC8102E, 0xFFB00E28, 0xFFC77D1A},  // session working
    {0xFF6B7280, 0xFF64748B, 0xFF64748B},  // session idle
    {0xFF7C8794, 0xFF7C8794, 0xFF7C8794},  // session exited
    {0xFF4CAF50, 0xFF2E9E3E, 0xFF4CAF50},  // connection attached
    {0xFF6B7280, 0xFF64748B, 0xFF64748B},  // connection open, no session
    {0xFFFF9800, 0xFFB87514, 0xFFFF9800},  // connecting
    {0xFFF44336, 0xFFD32F2F, 0xFFF44336},  // disconnected
};

constexpr StatusColors statusColumn(int c) {
    const auto& r = kStatusRows;
    return {r[0][c], r[1][c], r[2][c], r[3][c], r[4][c], r[5][c], r[6][c]};
}

constexpr AppPalette paletteColumn(int c, int statusColumnIndex) {
    const auto& r = kPaletteRows;
    return {r[0][c],  r[1][c],  r[2][c],  r[3][c],  r[4][c],  r[5][c],
            r[6][c],  r[7][c],  r[8][c],  r[9][c],  r[10][c], r[11][c],
            r[12][c], r[13][c], r[14][c], r[15][c], r[16][c], statusColumn(statusColumnIndex)};
}

int lerpChannel(int a, int b, double t) {
    long v = std::lround(a + (b - a) * t);
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

QRgb lerpColor(QRgb a, QRgb b, double t) {
    return qRgba(lerpChannel(qRed(a), qRed(b), t), lerpChannel(qGreen(a), qGreen(b), t),
                 lerpChannel(qBlue(a), qBlue(b), t), lerpChannel(qAlpha(a), qAlpha(b), t));
}

}  // namespace

constexpr std::array<AppThemePreset, 2> kAppThemePresets{{
    {"kuro", "黒", "面を黒く落とし、状態だけクリムゾンで示す", paletteColumn(0, 0), paletteColumn(1, 1)},
    {"standard", "標準", "開発ツールで見慣れた配色", paletteColumn(2, 2), paletteColumn(3, 2)},
}};

const AppThemePreset& appThemeById(QStringView id) {
    for (const AppThemePreset& p : kAppThemePresets)
        if (id == QLatin1String(p.id)) return p;
    return kAppThemePresets.front();
}

StatusColors StatusColors::lerp(const StatusColors& o, double t) const {
    return {lerpColor(working, o.working, t),       lerpColor(idle, o.idle, t),
            lerpColor(exited, o.exited, t),         lerpColor(attached, o.attached, t),
            lerpColor(openNoSession, o.openNoSession, t), lerpColor(connecting, o.connecting, t),
            lerpColor(disconnected, o.disconnected, t)};
}

}  // namespace vk::theme
