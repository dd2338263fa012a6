// The nearest ancestor of `element` that scrolls vertically, or none.
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let box = element.parentElement; box !== null; box = box.parentElement) {
    const { overflowY } = getComputedStyle(box);
    if (overflowY === "auto" || overflowY === "scroll") return box;
  }
  return null;
}

// Scrolls `card` to the top of its scrolling area unless its top and `field` are both in view
// already. A card opened where the user is looking stays put; one opened far away (above the
// 100th rule's pen, say) comes to the top of the area, with `field` under its title.
export function revealTop(card: HTMLElement, field: HTMLElement) {
  const area = scrollingAncestor(card);
  if (area === null) return;
  const view = area.getBoundingClientRect();
  const top = card.getBoundingClientRect().top;
  const bottom = field.getBoundingClientRect().bottom;
  if (top < view.top || bottom > view.bottom) card.scrollIntoView({ block: "start" });
}
