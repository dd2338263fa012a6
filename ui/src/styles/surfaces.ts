// The few surfaces the views build their screens from, as class texts to join with `cn`.
// Each carries only its own look; a view adds its layout (width, padding, gaps).

// Page sections and Create Rule cards; `compactCard` for rule cards and activity runs.
export const card = "rounded-xl border border-gray-200 bg-white shadow-sm";
export const compactCard = "rounded-lg border border-gray-200 bg-white shadow-sm";
// Added to a card the user can act on.
export const actionableCard = "transition-shadow hover:shadow-md";

export const quietCard = "rounded-xl border border-gray-100 bg-gray-50";

const badgeBase = "inline-flex items-center rounded-full border px-2 py-0.5 text-xs font-normal";
export const badge = {
  // An active state; a view may take green 100 for the face instead.
  green: `${badgeBase} border-green-200 bg-green-50 text-green-700`,
  grey: `${badgeBase} border-gray-200 bg-gray-100 text-gray-600`,
};

// A result strip: the mark goes before the message.
export const statusStrip = {
  success: "rounded-lg border border-green-200 bg-green-50 text-sm text-green-800",
  failure: "rounded-lg border border-red-200 bg-red-50 text-sm text-red-800",
};
export const statusMark = { success: "✓ ", failure: "✗ " };

// A busy indicator: a circle whose upper quarter is open, turning once per second.
export const busyRing = {
  small: "h-3 w-3 animate-spin rounded-full border-2 border-blue-600 border-t-transparent",
  medium: "h-4 w-4 animate-spin rounded-full border-2 border-blue-600 border-t-transparent",
};

// The modal layer over the whole window and its centred panel.
export const modalBackdrop =
  "fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-sm";
export const modalPanel = "w-full max-w-md rounded-xl border border-gray-200 bg-white shadow-xl";
