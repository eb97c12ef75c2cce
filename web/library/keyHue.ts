import type { CSSProperties } from 'react';
import { camelotHue } from '../analysis/camelot';

/** The style that colours a key by its place on the Camelot wheel. */
export const keyHueStyle = (key: string) => ({ '--key-hue': camelotHue(key) }) as CSSProperties;
