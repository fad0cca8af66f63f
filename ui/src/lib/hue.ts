// A stable colour hue (0..359) for a text such as an issue key or an account
// id, the same in every view. Only the shifted term is cut to 32 bits; the
// running sum is kept whole (a double holds it exactly for any key).
export function issueHue(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) {
    const shifted = (h | 0) << 5;
    h = text.charCodeAt(i) + shifted - h;
  }
  return Math.abs(h) % 360;
}
