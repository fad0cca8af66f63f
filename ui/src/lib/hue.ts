// A stable colour hue (0..359) for a text such as an issue key or an account id.
export function issueHue(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) {
    h = (text.charCodeAt(i) + ((h << 5) - h)) | 0;
  }
  return Math.abs(h % 360);
}
